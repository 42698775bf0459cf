#pragma once
// The composition root of the running program: the window and its page, the bridge, the exit
// paths and the updater, around the backend state that start-up built.
#include <QObject>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "qrb/appcore/app_log.hpp"
#include "qrb/appcore/attention.hpp"
#include "qrb/appcore/program_exit.hpp"
#include "qrb/appcore/updater.hpp"
#include "qrb/commands/command_table.hpp"
#include "qrb/context/app_context.hpp"
#include "qrb/ipc/backend_lifecycle.hpp"
#include "qrb/ipc/backend_state.hpp"
#include "qrb/ipc/collector.hpp"
#include "tray.hpp"

class QWebChannel;
class QWebEngineProfile;

namespace qrb::shell {

class AssetScheme;
class HostBridge;
class MainWindow;
class SingleInstance;

class QtShellHooks;
class Tray;

class Shell : public QObject {
  Q_OBJECT
 public:
  Shell(const context::AppContext& ctx, std::shared_ptr<ipc::SharedBackend> backend, appcore::AppLog& log,
        SingleInstance& guard);
  ~Shell() override;

  // The setup hook: exit flag, window close handler, page load. Runs once on the GUI thread.
  void setup();

  // Callable from any thread; the window work is carried over to the GUI thread.
  void show_main_window();
  void hide_main_window();
  void request_quit();
  void delayed_exit();
  void exit_app(int code);

  HostBridge& bridge() { return *bridge_; }
  appcore::AppLog& log() { return log_; }
  const std::shared_ptr<ipc::SharedBackend>& backend() const { return backend_; }
  bool exit_flag() const { return exit_.exit_flag(); }
  void refresh_tray();
  void refresh_tray_soon();

 private:
  bool on_close_request();
  void install_plugins();
  void on_gui(std::function<void()> work);

  const context::AppContext& ctx_;
  std::shared_ptr<ipc::SharedBackend> backend_;
  // The backend's home, which never changes after start-up; handed back to its owner at exit.
  const std::filesystem::path home_;
  appcore::AppLog& log_;
  SingleInstance& guard_;
  // The exit threads, the resume they end and the exit flag; joined first when this goes.
  appcore::ProgramExit exit_;
  QWebEngineProfile* profile_ = nullptr;
  AssetScheme* scheme_ = nullptr;
  MainWindow* window_ = nullptr;
  HostBridge* bridge_ = nullptr;
  QWebChannel* channel_ = nullptr;
  std::unique_ptr<appcore::Updater> updater_;
  std::unique_ptr<QtShellHooks> hooks_;
  std::unique_ptr<commands::CommandTable> commands_;
  std::optional<ipc::CollectorHandle> collector_;
  std::unique_ptr<Tray> tray_;
  std::shared_ptr<TrayWake> tray_wake_ = std::make_shared<TrayWake>();
  // Whether the tray icon is shown; read by the page's tray query from a worker thread.
  std::atomic<bool> has_tray_{false};
  appcore::NotifyThrottle throttle_;
};

}  // namespace qrb::shell
