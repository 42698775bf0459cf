#pragma once
// The snapshot of running instances kept across an exit: last-running.json in the home folder,
// written at exit when the user asked to resume, read and deleted at the next start.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/config/fields.hpp"
#include "qrb/platform/result.hpp"

namespace qrb::ipc {

struct LastRunning {
  std::string saved_at;  // utc_timestamp text
  std::vector<std::string> ids;
};

std::filesystem::path last_running_path(const std::filesystem::path& home);

// Two-space indented JSON, keys saved_at then ids.
std::string last_running_text(const LastRunning& snapshot);
// None for anything but one object (or two-element array) with both keys, each once.
std::optional<LastRunning> parse_last_running(std::string_view text);

// Through a temporary file and a rename; failures are B1900 naming the path.
Result<void, config::ApiError> write_last_running(const std::filesystem::path& home,
                                                  const LastRunning& snapshot);

// Deletes core-*.log files under <home>/instances/*/logs last written before
// now − max(days, 1) days; folders that cannot be listed and failed deletions are skipped.
void prune_kernel_logs(const std::filesystem::path& home, std::uint64_t days, std::int64_t now_unix_ms);

}  // namespace qrb::ipc

QRB_FIELDS(qrb::ipc::LastRunning, field("saved_at", &qrb::ipc::LastRunning::saved_at),
           field("ids", &qrb::ipc::LastRunning::ids));
