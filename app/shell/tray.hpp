#pragma once
// The tray icon `main`: one menu whose items follow the instance list in place on every refresh
// (an open menu included), a tooltip by attention and window visibility, a refresh every 2 s,
// actions on threads of their own.
#include <QObject>
#include <QSystemTrayIcon>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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
  void sync_items(const appcore::TrayMenu& menu);
  void on_item(const QString& id);
  void run_action(const appcore::TrayAction& action);

  std::shared_ptr<ipc::SharedBackend> backend_;
  TrayHooks hooks_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;  // GUI thread only; the same one for the tray's whole life
  std::thread loop_;
  appcore::TaskRunner actions_;  // joined before the tray goes
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
};

}  // namespace qrb::shell
