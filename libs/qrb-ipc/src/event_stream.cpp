#include "qrb/ipc/event_stream.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <system_error>

#include "qrb/config/json_codec.hpp"
#include "qrb/config/text.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;

// Lines split at line feeds, each without its line feed and a carriage return before it.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The folder holding the stream (the home, reached as the user reaches it), held for the step.
Result<platform::HeldDir, std::error_code> hold_folder_of(const fs::path& path) {
  auto held = platform::HeldDir::open_top(path.has_parent_path() ? path.parent_path() : fs::path("."));
  if (!held) return fail(held.error().ec);
  return std::move(held).value();
}

// The stream's bytes, read in its held folder without following a link in its place.
std::string read_stream(const fs::path& path, std::error_code& ec) {
  ec.clear();
  auto dir = hold_folder_of(path);
  if (!dir) {
    ec = dir.error();
    return {};
  }
  auto text = dir->read_file(path.filename());
  if (!text) {
    ec = text.error().ec;
    return {};
  }
  return std::move(text).value();
}

Result<void, std::string> replace_content(const fs::path& path, std::string_view content) {
  auto dir = hold_folder_of(path);
  if (!dir) return fail(platform::error_text(dir.error()));
  if (auto failed = dir->write_atomic(path.filename().string(), content, platform::kDefaultFileMode))
    return fail(platform::error_text(failed.ec));
  return {};
}

}  // namespace

fs::path timeline_path(const fs::path& home) { return home / "timeline.jsonl"; }

Result<void, std::string> append_event_line(const fs::path& path, const TimelineEntry& entry) {
  const std::string json = config::to_json_compact(entry);
  std::error_code ec;
  std::string existing = read_stream(path, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory) {
      // Taking an unreadable stream as empty would replace every line in it with this one.
      return fail(platform::error_text(ec));
    }
    existing.clear();
  }
  // Lines are kept as bytes, so even a file with invalid UTF-8 loses nothing by an append.
  std::vector<std::string_view> kept;
  for (auto line : split_lines(existing))
    if (!config::is_blank(line)) kept.push_back(line);
  std::size_t first = kept.size() >= kTimelineMaxLines ? kept.size() - (kTimelineMaxLines - 1) : 0;
  std::string content;
  content.reserve(existing.size() + json.size() + 1);
  for (std::size_t i = first; i < kept.size(); ++i) {
    content.append(kept[i]);
    content.push_back('\n');
  }
  content.append(json);
  content.push_back('\n');
  return replace_content(path, content);
}

void record_event(const fs::path& home, std::string_view level, std::string_view kind,
                  std::optional<std::string_view> instance_id, std::string_view instance_name,
                  std::string text, const platform::Clock& clock) {
  TimelineEntry entry{
      platform::stamp_ms(clock),  std::string(level),
      std::string(kind),          instance_id ? std::optional<std::string>(*instance_id) : std::nullopt,
      std::string(instance_name), std::move(text)};
  const fs::path path = timeline_path(home);
  if (auto r = append_event_line(path, entry); !r) {
    std::fprintf(stderr, "[quorbel] 事件流写入失败 %s: %s\n", platform::display_path(path).c_str(),
                 r.error().c_str());
  }
}

std::optional<TimelineEntry> parse_event_line(std::string_view line) {
  auto tree = config::parse_json(config::trim_unicode(line), {.refuse_duplicates = true});
  if (!tree) return std::nullopt;
  auto entry = config::read_json<TimelineEntry>(*tree);
  if (!entry) return std::nullopt;
  return std::move(*entry);
}

std::vector<TimelineEntry> read_recent_events(const fs::path& path, std::size_t n) {
  std::vector<TimelineEntry> out;
  std::error_code ec;
  const std::string text = read_stream(path, ec);
  if (ec) return out;
  const auto lines = split_lines(text);
  for (auto it = lines.rbegin(); it != lines.rend() && out.size() < n; ++it)
    if (auto entry = parse_event_line(*it)) out.push_back(std::move(*entry));
  return out;
}

Timeline load_timeline(const fs::path& home) {
  Timeline t;
  t.recent = read_recent_events(timeline_path(home), kTimelineMaxLines);
  for (const auto& e : t.recent)
    if (e.instance_id) t.last_event_at.emplace(*e.instance_id, e.at_ms);  // newest first: first wins
  return t;
}

const std::map<std::string, std::uint64_t>& LastEventTimes::get(const fs::path& home) {
  std::optional<Stamp> now;
  auto held = platform::HeldDir::open_top(home);
  auto looked = held ? held->stat(timeline_path(home).filename())
                     : Result<struct stat, std::error_code>(fail(held.error().ec));
  if (looked) {
    const struct stat& st = *looked;
    now = Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                static_cast<std::uint64_t>(st.st_size),
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  // A file that cannot be looked at is read every time, as before.
  if (!now || now != stamp_) {
    times_ = load_timeline(home).last_event_at;
    stamp_ = now;
  }
  return times_;
}

Result<PurgeResult, config::ApiError> purge_timeline(const fs::path& home,
                                                     const std::set<std::string>& existing) {
  const fs::path path = timeline_path(home);
  const auto recent = read_recent_events(path, kTimelineMaxLines);
  std::vector<const TimelineEntry*> kept;
  for (const auto& e : recent)
    if (!e.instance_id || existing.contains(*e.instance_id)) kept.push_back(&e);
  PurgeResult result{recent.size() - kept.size(), kept.size()};
  if (result.removed == 0) return result;
  std::string content;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    content.append(config::to_json_compact(**it));
    content.push_back('\n');
  }
  if (auto r = replace_content(path, content); !r)
    return fail(config::backend_internal_error(platform::display_path(path) + ": " + r.error()));
  return result;
}

}  // namespace qrb::ipc
