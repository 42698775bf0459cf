/*
 * Keeps a JSON snapshot of the last run in the home folder and deletes kernel logs past their
 * retention time. The snapshot is turned to text and written in one atomic step, and reading it
 * back works on text the caller supplies. Pruning shares nothing with the snapshot but the home
 * path.
 */
#include "qrb/ipc/last_running.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <system_error>

#include "qrb/config/json_codec.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::ipc {
namespace {
namespace fs = std::filesystem;
}

fs::path last_running_path(const fs::path& home) { return home / "last-running.json"; }

std::string last_running_text(const LastRunning& snapshot) { return config::to_json_pretty(snapshot); }

// Broken JSON and a repeated key both come back as nullopt, so the caller cannot tell the reason.
std::optional<LastRunning> parse_last_running(std::string_view text) {
  auto r = config::read_json_text<LastRunning>(text, {.refuse_duplicates = true});
  if (!r) return std::nullopt;
  return std::move(*r);
}

Result<void, config::ApiError> write_last_running(const fs::path& home, const LastRunning& snapshot) {
  // The write returns a value only on failure, so a truthy result is the error branch.
  const fs::path target = last_running_path(home);
  if (auto failed =
          platform::write_file_atomic(target, last_running_text(snapshot), platform::kDefaultFileMode, home))
    return fail(config::backend_internal_error(platform::display_path(failed.path) + ": " +
                                               platform::error_text(failed.ec)));
  return {};
}

void prune_kernel_logs(const fs::path& home, std::uint64_t days, std::int64_t now_unix_ms) {
  // Zero days counts as one; otherwise the cutoff would be now and even fresh logs would go.
  const std::uint64_t d = days < 1 ? 1 : days;
  constexpr std::uint64_t kMsPerDay = 86400000;
  // Above 106751991167 days the product would not fit in int64; a retention that long deletes
  // nothing.
  if (d > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / kMsPerDay) return;
  const auto cutoff_ms = now_unix_ms - static_cast<std::int64_t>(d * kMsPerDay);
  // A link anywhere (the instances folder, an instance folder, its logs folder, a log) is not
  // followed, and every folder is held open from the home down while it is pruned: pruning would
  // otherwise delete files wherever a link, or a folder swapped for one, points.
  auto instances = platform::HeldDir::open(home / "instances", home);
  if (!instances) return;
  auto folders = instances->list();
  if (!folders) return;
  for (const auto& folder : *folders) {
    // Some filesystems report no entry type, so DT_UNKNOWN goes on to open_dir, which settles it.
    if (folder.type != DT_DIR && folder.type != DT_UNKNOWN) continue;
    auto logs = instances->open_dir(fs::path(folder.name) / "logs");
    if (!logs) continue;
    auto names = logs->list();
    if (!names) continue;
    for (const auto& log : *names) {
      const std::string& name = log.name;
      if (name.size() < 5 || !name.starts_with("core-") || !name.ends_with(".log")) continue;
      auto st = logs->stat(name);
      if (!st || !S_ISREG(st->st_mode)) continue;
      const std::int64_t written_ms =
          static_cast<std::int64_t>(st->st_mtim.tv_sec) * 1000 + st->st_mtim.tv_nsec / 1000000;
      // A failed unlink is ignored so that the remaining logs are still handled.
      if (written_ms < cutoff_ms) (void)logs->unlink(name);
    }
  }
}

}  // namespace qrb::ipc
