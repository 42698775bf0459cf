/*
 * Holds one web page in a window and confines it to the program's own scheme and host. A close
 * request first passes a handler that can refuse it. Show, hide and state events each recompute
 * one atomic flag, so other threads can ask whether the window is in front without touching the
 * widget.
 */
#include "main_window.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace qrb::shell {

// Scheme and host must both match; port, path and query are not compared.
bool is_app_url(const QUrl& url) {
  return url.scheme() == QLatin1String(context::kAssetScheme.data(), context::kAssetScheme.size()) &&
         url.host() == QLatin1String(context::kAssetHost.data(), context::kAssetHost.size());
}

bool AppPage::is_local() const { return is_app_url(url()); }

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) { return is_app_url(url); }

QWebEnginePage* AppPage::createWindow(WebWindowType) { return nullptr; }

MainWindow::MainWindow(const context::WindowConfig& config, QWebEngineProfile* profile) {
  setObjectName(QString::fromStdString(config.label));
  setWindowTitle(QString::fromStdString(config.title));
  view_ = new QWebEngineView(this);
  page_ = new AppPage(profile, view_);
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  setCentralWidget(view_);
  setMinimumSize(config.min_width, config.min_height);
  resize(config.width, config.height);
  if (config.centered) {
    if (auto* screen = QGuiApplication::primaryScreen()) {
      auto area = screen->availableGeometry();
      // An available area centred at (960, 540) puts a 1200 by 800 window's corner at (360, 140).
      move(area.center() - QPoint(config.width / 2, config.height / 2));
    }
  }
}

void MainWindow::show_forward() {
  show();
  // Clears just the minimised bit, so a maximised window stays maximised.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (refuse_close_ && refuse_close_()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

}  // namespace qrb::shell

namespace qrb::shell {

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  track_front();
}

void MainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  track_front();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimising need not hide the widget, so show and hide events alone could leave the flag true.
  if (event->type() == QEvent::WindowStateChange) track_front();
}

}  // namespace qrb::shell
