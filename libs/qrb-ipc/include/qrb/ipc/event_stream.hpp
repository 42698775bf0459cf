#pragma once
// The persistent journal timeline.jsonl in the home folder: one entry per line, oldest first,
// never more than 200 lines. Recording is best effort and never fails its caller.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/config/fields.hpp"
#include "qrb/platform/clock.hpp"
#include "qrb/platform/result.hpp"

namespace qrb::ipc {

struct TimelineEntry {
  std::uint64_t at_ms = 0;
  std::string level;  // "info", "warn", "error"
  std::string kind;   // "lifecycle", "fault", "kernel", "system"
  std::optional<std::string> instance_id;
  std::string instance_name;
  std::string text;
  friend bool operator==(const TimelineEntry&, const TimelineEntry&) = default;
};

struct PurgeResult {
  std::uint64_t removed = 0;
  std::uint64_t kept = 0;
};

inline constexpr std::size_t kTimelineMaxLines = 200;

std::filesystem::path timeline_path(const std::filesystem::path& home);

// Appends one entry, keeping the last 199 lines before it; the error is a display text.
Result<void, std::string> append_event_line(const std::filesystem::path& path, const TimelineEntry& entry);

// Stamps the entry with the clock's time and appends it; a failure goes to standard error.
void record_event(const std::filesystem::path& home, std::string_view level, std::string_view kind,
                  std::optional<std::string_view> instance_id, std::string_view instance_name,
                  std::string text, const platform::Clock& clock = platform::system_clock());

// One line as an entry, or none when it is not exactly one valid entry.
std::optional<TimelineEntry> parse_event_line(std::string_view line);

// The newest `n` valid entries, newest first; a missing or unreadable file is empty.
std::vector<TimelineEntry> read_recent_events(const std::filesystem::path& path, std::size_t n);

struct Timeline {
  std::vector<TimelineEntry> recent;                   // newest first
  std::map<std::string, std::uint64_t> last_event_at;  // instance id → its newest at_ms
};
Timeline load_timeline(const std::filesystem::path& home);

// Timeline::last_event_at kept between reads: the file is read again only when it is another
// file or its size or modification time changed, since every list of the instances asks.
class LastEventTimes {
 public:
  const std::map<std::string, std::uint64_t>& get(const std::filesystem::path& home);

 private:
  struct Stamp {
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtime_ns = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  std::optional<Stamp> stamp_;
  std::map<std::string, std::uint64_t> times_;
};

// Drops the entries of instances not in `existing` from the newest 200; rewrites only on change.
Result<PurgeResult, config::ApiError> purge_timeline(const std::filesystem::path& home,
                                                     const std::set<std::string>& existing);

}  // namespace qrb::ipc

QRB_FIELDS(qrb::ipc::TimelineEntry, field("at_ms", &qrb::ipc::TimelineEntry::at_ms),
           field("level", &qrb::ipc::TimelineEntry::level), field("kind", &qrb::ipc::TimelineEntry::kind),
           field("instance_id", &qrb::ipc::TimelineEntry::instance_id),
           field("instance_name", &qrb::ipc::TimelineEntry::instance_name),
           field("text", &qrb::ipc::TimelineEntry::text));
QRB_FIELDS(qrb::ipc::PurgeResult, field("removed", &qrb::ipc::PurgeResult::removed),
           field("kept", &qrb::ipc::PurgeResult::kept));
