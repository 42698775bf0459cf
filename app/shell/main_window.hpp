#pragma once
// The one window, `main`: the page in a web view, centred at its fixed size. A close request
// is refused and becomes the close question until the exit flag is set.
#include <QMainWindow>
#include <QWebEnginePage>
#include <atomic>
#include <functional>

#include "qrb/context/app_context.hpp"

class QWebEngineView;
class QWebEngineProfile;

namespace qrb::shell {

// A page that stays on the program's own origin: other navigations and new windows are refused.
class AppPage : public QWebEnginePage {
  Q_OBJECT
 public:
  using QWebEnginePage::QWebEnginePage;
  bool is_local() const;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

bool is_app_url(const QUrl& url);

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(const context::WindowConfig& config, QWebEngineProfile* profile);

  AppPage* page() const { return page_; }
  QWebEngineView* view() const { return view_; }

  // Called on a refused close; null: the close goes through as usual.
  void set_close_handler(std::function<bool()> refuse_close) { refuse_close_ = std::move(refuse_close); }

  // Visible, restored, focused, in that order.
  void show_forward();

  // Visible and not minimised; readable from any thread.
  bool in_front() const { return in_front_.load(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWebEngineView* view_;
  AppPage* page_;
  std::function<bool()> refuse_close_;
  std::atomic<bool> in_front_{false};
  void track_front() { in_front_ = isVisible() && !isMinimized(); }
};

}  // namespace qrb::shell
