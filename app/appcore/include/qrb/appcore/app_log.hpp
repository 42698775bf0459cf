#pragma once
// The application log: one file per UTC day of start in <home>/logs, lines written unbuffered
// under one lock, files older than 7 days pruned at start.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qrb/platform/clock.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::appcore {

inline constexpr std::int64_t kAppLogKeepSeconds = 604'800;

// "app-YYYY-MM-DD.log" from a utc time stamp; "app-unknown.log" for a short one.
std::string app_log_file_name(std::string_view utc_timestamp);

// Deletes app-*.log entries (case-sensitive) last written strictly before now - 7 days, in the
// held folder `dir`; the path form opens `dir` from its parent down without following a link.
void prune_app_logs(const platform::HeldDir& dir, std::int64_t now_unix_seconds);
void prune_app_logs(const std::filesystem::path& dir, std::int64_t now_unix_seconds);

class AppLog {
 public:
  explicit AppLog(const platform::Clock& clock) : clock_(&clock) {}
  ~AppLog();
  AppLog(const AppLog&) = delete;
  AppLog& operator=(const AppLog&) = delete;

  // Opens the log under `home` (none: no log for the run), prunes old files and writes the
  // start banner. Never fails; a second call keeps what the first opened.
  void init(const std::optional<std::filesystem::path>& home, bool elevated, long pid);

  // Appends "<time stamp> [<level>] <message>\n"; does nothing while the log is off.
  void line(std::string_view level, std::string_view message);

  // The open file's path; empty while the log is off.
  std::optional<std::filesystem::path> path() const;

 private:
  const platform::Clock* clock_;
  mutable std::mutex mu_;
  platform::UniqueFd fd_;
  std::filesystem::path path_;
};

// Routes fatal failures (std::terminate) of any thread to a PANIC line in `log` before the
// handler that was installed before. The log must outlive the process's threads.
void install_panic_hook(AppLog& log);

}  // namespace qrb::appcore
