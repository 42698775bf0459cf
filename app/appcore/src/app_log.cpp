#include "qrb/appcore/app_log.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <system_error>

#include "qrb/config/config_store.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/version.hpp"

namespace qrb::appcore {

namespace fs = std::filesystem;

std::string app_log_file_name(std::string_view ts) {
  return "app-" + (ts.size() < 10 ? std::string("unknown") : std::string(ts.substr(0, 10))) + ".log";
}

void prune_app_logs(const platform::HeldDir& dir, std::int64_t now_unix_seconds) {
  auto entries = dir.list();
  if (!entries) return;
  const auto cutoff = now_unix_seconds - kAppLogKeepSeconds;
  for (const auto& entry : *entries) {
    const std::string& name = entry.name;
    if (!name.starts_with("app-") || !name.ends_with(".log")) continue;
    auto st = dir.stat(name);
    if (!st || !S_ISREG(st->st_mode)) continue;
    if (static_cast<std::int64_t>(st->st_mtim.tv_sec) < cutoff) (void)dir.unlink(name);
  }
}

void prune_app_logs(const fs::path& dir, std::int64_t now_unix_seconds) {
  // Links are not followed: pruning through one would delete files outside the home.
  auto held = platform::HeldDir::open(dir, dir.parent_path());
  if (held) prune_app_logs(*held, now_unix_seconds);
}

AppLog::~AppLog() = default;

void AppLog::init(const std::optional<fs::path>& home, bool elevated, long pid) {
  {
    std::lock_guard lk(mu_);
    if (fd_ || !home) return;
    auto dir = *home / "logs";
    // The folder is opened from the home down, pruned and the file made in it, neither through a
    // link; a file with a second name (which may lie outside the home) is not written.
    auto folder = platform::HeldDir::open(dir, *home, 0777);
    if (!folder) return;
    prune_app_logs(*folder, clock_->now_unix_ms() / 1000);
    auto file = dir / app_log_file_name(config::utc_timestamp_at(clock_->now_unix_ms() / 1000));
    auto opened = folder->open_file(file.filename(), platform::FileAccess::Append, 0644);
    if (!opened) return;
    platform::UniqueFd fd = std::move(opened).value();
    fd_ = std::move(fd);
    path_ = file;
  }
  line("INFO", "Quorbel " + std::string(kAppVersion) + " 启动（elevated=" +
                   std::string(elevated ? "true" : "false") + ", pid=" + std::to_string(pid) + "）");
}

void AppLog::line(std::string_view level, std::string_view message) {
  std::lock_guard lk(mu_);
  if (!fd_) return;
  std::string text = config::utc_timestamp_at(clock_->now_unix_ms() / 1000);
  text += " [";
  text += level;
  text += "] ";
  text += message;
  text += '\n';
  // One write per line, so lines of different threads never mix; errors lose the line.
  std::size_t off = 0;
  while (off < text.size()) {
    auto n = ::write(fd_.get(), text.data() + off, text.size() - off);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

std::optional<fs::path> AppLog::path() const {
  std::lock_guard lk(mu_);
  if (!fd_) return std::nullopt;
  return path_;
}

namespace {

// The one process-wide hook target: std::terminate offers no way to carry state.
AppLog* g_panic_log = nullptr;
std::terminate_handler g_previous = nullptr;

std::string describe_current_exception() {
  auto ep = std::current_exception();
  if (!ep) return "std::terminate called without an active exception";
  const char* type = abi::__cxa_current_exception_type() ? abi::__cxa_current_exception_type()->name() : "?";
  int status = 0;
  char* demangled = abi::__cxa_demangle(type, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type;
  std::free(demangled);
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return "uncaught exception of type " + name + ": " + e.what();
  } catch (...) {
    return "uncaught exception of type " + name;
  }
}

[[noreturn]] void panic_terminate() {
  if (g_panic_log) g_panic_log->line("PANIC", describe_current_exception());
  if (g_previous) g_previous();
  std::abort();
}

}  // namespace

void install_panic_hook(AppLog& log) {
  if (!log.path()) return;
  g_panic_log = &log;
  g_previous = std::set_terminate(panic_terminate);
}

}  // namespace qrb::appcore
