#include "qrb/ipc/last_running.hpp"

#include <chrono>
#include <limits>
#include <system_error>

#include "qrb/config/json_codec.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/no_follow.hpp"

namespace qrb::ipc {
namespace {
namespace fs = std::filesystem;
}

fs::path last_running_path(const fs::path& home) { return home / "last-running.json"; }

std::string last_running_text(const LastRunning& snapshot) { return config::to_json_pretty(snapshot); }

std::optional<LastRunning> parse_last_running(std::string_view text) {
  auto r = config::read_json_text<LastRunning>(text, {.refuse_duplicates = true});
  if (!r) return std::nullopt;
  return std::move(*r);
}

Result<void, config::ApiError> write_last_running(const fs::path& home, const LastRunning& snapshot) {
  const fs::path target = last_running_path(home);
  if (auto failed =
          platform::write_file_atomic(target, last_running_text(snapshot), platform::kDefaultFileMode))
    return fail(config::backend_internal_error(platform::display_path(failed.path) + ": " +
                                               platform::error_text(failed.ec)));
  return {};
}

void prune_kernel_logs(const fs::path& home, std::uint64_t days, std::int64_t now_unix_ms) {
  const std::uint64_t d = days < 1 ? 1 : days;
  constexpr std::uint64_t kMsPerDay = 86400000;
  if (d > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / kMsPerDay) return;
  const auto cutoff_ms = now_unix_ms - static_cast<std::int64_t>(d * kMsPerDay);
  // A link anywhere (the instances folder, an instance folder, its logs folder, a log) is not
  // followed: pruning would otherwise delete files wherever it points.
  std::error_code ec;
  const fs::path instances = home / "instances";
  if (!platform::is_real_dir(instances)) return;
  for (fs::directory_iterator inst(instances, ec), end; !ec && inst != end; inst.increment(ec)) {
    const fs::path logs = inst->path() / "logs";
    if (!platform::is_real_dir(inst->path()) || !platform::is_real_dir(logs)) continue;
    std::error_code lec;
    for (fs::directory_iterator log(logs, lec); !lec && log != end; log.increment(lec)) {
      const std::string name = log->path().filename().string();
      if (name.size() < 5 || !name.starts_with("core-") || !name.ends_with(".log")) continue;
      std::error_code tec;
      if (log->symlink_status(tec).type() != fs::file_type::regular || tec) continue;
      const auto written = fs::last_write_time(log->path(), tec);
      if (tec) continue;
      const auto written_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::file_clock::to_sys(written).time_since_epoch())
                                  .count();
      if (written_ms < cutoff_ms) {
        std::error_code rec;
        fs::remove(log->path(), rec);
      }
    }
  }
}

}  // namespace qrb::ipc
