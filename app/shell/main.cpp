// Start-up in its fixed order: takeover wait, single-instance guard, log, backend, context on a
// thread of its own, the shell, then the event loop.
#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "asset_scheme.hpp"
#include "qrb/appcore/app_log.hpp"
#include "qrb/appcore/elevation.hpp"
#include "qrb/appcore/home_owner.hpp"
#include "qrb/appcore/instance_guard.hpp"
#include "qrb/appcore/takeover.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/context/app_context.hpp"
#include "qrb/context/embedded_assets.hpp"
#include "qrb/ipc/backend_lifecycle.hpp"
#include "qrb/platform/background.hpp"
#include "qrb/process/process_control.hpp"
#include "shell.hpp"
#include "single_instance.hpp"

namespace {

qrb::appcore::AppLog* g_log = nullptr;  // for Qt's fatal messages only

constexpr int kShellFailed = 101;

// The window toolkit could not build or run the application: one PANIC line, the same text on
// standard error, and the exit code that says so.
[[noreturn]] void shell_failed(const std::string& description) {
  const auto text = "Quorbel 事件循环异常退出: " + description;
  if (g_log) g_log->line("PANIC", text);
  std::cerr << text << "\n";
  std::_Exit(kShellFailed);
}

void qt_messages(QtMsgType type, const QMessageLogContext& where, const QString& text) {
  std::cerr << qPrintable(qFormatLogMessage(type, where, text)) << "\n";
  if (type == QtFatalMsg) shell_failed(text.toStdString());
}

struct ContextJob {
  std::optional<qrb::context::AppContext> ctx;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // A failure must not end the process from this thread: main reports it with its own exit code.
  try {
    job->ctx = qrb::context::build_context(qrb::context::embedded_assets());
  } catch (...) {
    job->ctx.reset();
  }
  return nullptr;
}

// The context is built on a thread with an 8 MiB stack; false when that thread cannot start.
bool build_context_on_own_thread(ContextJob& job) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t t;
  int rc = pthread_create(&t, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_setname_np(t, "quorbel-context");
  pthread_join(t, nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The web engine's sandbox refuses to run as root; only an elevated copy runs so.
  if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX"))
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  qrb::shell::AssetScheme::register_scheme();

  // From the start: a toolkit that cannot even open the display ends with the shell's exit code.
  qInstallMessageHandler(qt_messages);
  std::vector<std::string> args(argv, argv + argc);
  // An elevated copy tells the copy that started it that it runs, then waits for it to end.
  qrb::appcore::report_in(args);
  if (auto pid = qrb::appcore::find_takeover_pid(args))
    qrb::appcore::wait_for_predecessor(*pid, qrb::platform::system_clock(), qrb::process::is_pid_alive);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorbel"));
  QApplication::setQuitOnLastWindowClosed(false);
  // Every drawn size, so the panel and the tray pick a sharp one instead of scaling the largest.
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/quorbel/icons/quorbel-%1.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(icon);

  // Checked before anything reads the home folder: a second launch must not touch the snapshot
  // of running instances that the first copy owns. The guard is that of the home's user.
  auto home = qrb::config::resolve_home_dir();
  qrb::shell::SingleInstance guard(qrb::appcore::served_user(home ? std::optional(*home) : std::nullopt));
  if (guard.hand_over(QApplication::arguments(), QDir::currentPath())) return 0;

  qrb::appcore::AppLog log(qrb::platform::system_clock());
  log.init(home ? std::optional(*home) : std::nullopt, qrb::process::is_elevated(),
           static_cast<long>(::getpid()));
  qrb::appcore::install_panic_hook(log);
  g_log = &log;
  // What a background thread caught goes to this log too; let go before the log goes.
  qrb::platform::set_background_log(
      [&log](std::string_view level, std::string_view message) { log.line(level, message); });
  struct LogRelease {
    ~LogRelease() { qrb::platform::set_background_log(nullptr); }
  } log_release;

  auto backend = qrb::ipc::backend_init();
  if (!backend) {
    auto text = "Quorbel 启动失败：" + backend.error().to_string();
    log.line("ERROR", text);
    std::cerr << text << "\n";
    return 1;
  }
  std::shared_ptr<qrb::ipc::SharedBackend> state(std::move(*backend));
  // What an earlier elevated run left to root in this user's home goes back to the user.
  if (home) qrb::appcore::give_home_to_owner(*home);

  ContextJob job;
  if (!build_context_on_own_thread(job)) {
    log.line("PANIC", "main.cpp: failed to start the context creation thread");
    std::cerr << "failed to start the context creation thread\n";
    return kShellFailed;
  }
  if (!job.ctx) {
    std::cerr << "the generated application context failed during creation\n";
    return kShellFailed;
  }

  try {
    qrb::shell::Shell shell(*job.ctx, state, log, guard);
    shell.setup();
    const int code = QApplication::exec();
    // A successor may be starting (an elevated restart): it must not hand itself over to us.
    guard.close();
    return code;
  } catch (const std::exception& e) {
    shell_failed(e.what());
  } catch (...) {
    shell_failed("unknown failure");
  }
}
