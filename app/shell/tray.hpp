#pragma once
// The tray icon `main`: one menu whose items follow the instance list in place on every refresh
// (an open menu included), a tooltip by attention and window visibility, a refresh when what it
// shows may have changed (see command_changes_tray), actions on threads of their own.
#include <QObject>
#include <QSystemTrayIcon>
#include <atomic>
#include <condition_variable>
#include <cstdint>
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

// Asks the tray's thread for a refresh. Kept apart from the tray, so that asking from another
// thread is harmless before the tray is made and after it is gone.
class TrayWake {
 public:
  void ask();  // any thread
  // The tray's thread: true once asked (the ask is taken) or after `ms`; false once stopped.
  bool wait(std::int64_t ms);
  void stop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool due_ = false;
};

struct TrayHooks {
  std::function<void()> show_main_window;
  std::function<void()> request_quit;
  std::function<bool()> window_visible;  // read on the GUI thread
};

class Tray : public QObject {
  Q_OBJECT
 public:
  // `wake`: how other threads ask for a refresh (see refresh_soon).
  Tray(std::shared_ptr<ipc::SharedBackend> backend, TrayHooks hooks, std::shared_ptr<TrayWake> wake,
       QObject* parent);
  ~Tray() override;

  // Builds the icon with its first menu; false (and nothing shown) when there is no tray.
  bool start(const QIcon& icon, std::string& error);

  // Callable from any thread: lists the instances here, then sets menu and tooltip on the GUI thread.
  void refresh();
  // Callable from any thread: the tray's own thread refreshes it soon, the caller goes on at once.
  void refresh_soon() { wake_->ask(); }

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
  std::shared_ptr<TrayWake> wake_;
};

}  // namespace qrb::shell
