#pragma once
// The tray icon `main`: a menu rebuilt whole on every refresh from the instance list (held back
// while it is open), a tooltip by attention and window visibility, a refresh every 2 s, actions
// on threads of their own.
#include <QObject>
#include <QSystemTrayIcon>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "qrb/appcore/task_runner.hpp"
#include "qrb/appcore/tray_model.hpp"
#include "qrb/ipc/backend_state.hpp"

class QMenu;

namespace qrb::shell {

struct TrayHooks {
  std::function<void()> show_main_window;
  std::function<void()> request_quit;
  std::function<bool()> window_visible;  // read on the GUI thread
};

class Tray : public QObject {
  Q_OBJECT
 public:
  Tray(std::shared_ptr<ipc::SharedBackend> backend, TrayHooks hooks, QObject* parent);
  ~Tray() override;

  // Builds the icon with its first menu; false (and nothing shown) when there is no tray.
  bool start(const QIcon& icon, std::string& error);

  // Callable from any thread: lists the instances here, then sets menu and tooltip on the GUI thread.
  void refresh();

  QSystemTrayIcon* icon() const { return icon_.get(); }

 private:
  void apply(const appcore::TrayMenu& menu);
  bool menu_open() const;
  void on_item(const QString& id);
  void run_action(const appcore::TrayAction& action);

  std::shared_ptr<ipc::SharedBackend> backend_;
  TrayHooks hooks_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
  // GUI thread only: when the shown menu was opened, and the refresh held back meanwhile.
  static constexpr std::chrono::seconds kMenuOpenAtMost{60};
  std::optional<std::chrono::steady_clock::time_point> opened_at_;
  std::optional<appcore::TrayMenu> pending_;
  std::thread loop_;
  appcore::TaskRunner actions_;  // joined before the tray goes
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
};

}  // namespace qrb::shell
