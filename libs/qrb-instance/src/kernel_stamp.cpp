#include "qrb/instance/kernel_stamp.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>

#include "qrb/config/instance_config.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/process/process_control.hpp"

namespace qrb::instance {

namespace {

constexpr std::string_view kStampName = "kernel.pid";

std::filesystem::path stamp_file(const config::ConfigStore& store, std::string_view id) {
  return store.instance_dir(id) / kStampName;
}

std::optional<KernelStamp> parse_stamp(std::string_view text) {
  KernelStamp s;
  const char* end = text.data() + text.size();
  auto [p, e1] = std::from_chars(text.data(), end, s.pid);
  if (e1 != std::errc() || p == end || *p != ' ') return std::nullopt;
  auto [q, e2] = std::from_chars(p + 1, end, s.start_ticks);
  if (e2 != std::errc() || (q != end && *q != '\n')) return std::nullopt;
  return s;
}

// Far above "<pid> <start ticks>\n": a longer file is no stamp.
constexpr std::size_t kStampMaxBytes = 64;

// The stamp of the folder `name` in the held instances folder: the folder and the stamp in one
// open that follows no link on the way (the stamp itself never a link, a planted pipe never
// waited on), so a folder swapped for a link reads nothing outside.
std::optional<KernelStamp> stamp_in(const platform::HeldDir& instances, std::string_view name) {
  std::string relative;
  relative.reserve(name.size() + 1 + kStampName.size());
  relative.append(name).append("/").append(kStampName);
  auto text = instances.read_file(relative, kStampMaxBytes);
  if (!text) return std::nullopt;
  return parse_stamp(*text);
}

std::optional<platform::HeldDir> hold_instances(const config::ConfigStore& store) {
  auto held = platform::HeldDir::open(store.instances_dir(), store.home());
  if (!held) return std::nullopt;
  return std::move(held).value();
}

}  // namespace

config::StoreResult<void> record_kernel_stamp(const config::ConfigStore& store, std::string_view id,
                                              KernelStamp stamp) {
  QRB_TRY(config::is_safe_path_component(id));
  return store.write_home_file(stamp_file(store, id),
                               std::to_string(stamp.pid) + " " + std::to_string(stamp.start_ticks) + "\n",
                               platform::kPrivateFileMode);
}

std::optional<KernelStamp> read_kernel_stamp(const config::ConfigStore& store, std::string_view id) {
  if (!config::is_safe_path_component(id)) return std::nullopt;
  auto instances = hold_instances(store);
  if (!instances) return std::nullopt;
  return stamp_in(*instances, id);
}

void forget_kernel_stamp(const config::ConfigStore& store, std::string_view id) {
  if (!config::is_safe_path_component(id)) return;
  // Removed in the instance's folder held open from the home down: never through a link.
  auto dir = platform::HeldDir::open(store.instance_dir(id), store.home());
  if (dir) (void)dir->unlink(kStampName);
}

bool is_recorded_kernel(const config::ConfigStore& store, std::string_view id, std::uint32_t pid) {
  if (pid == 0) return false;
  auto stamp = read_kernel_stamp(store, id);
  // No stamp or another pid: nothing proves this process is ours, so it is not adopted.
  return stamp && stamp->pid == pid && process::is_same_process(pid, stamp->start_ticks);
}

namespace {

// The folder `name` holds a stamp of a living process, and its profile records that process.
bool runs_recorded_kernel(const config::ConfigStore& store, const platform::HeldDir& instances,
                          std::string_view name) {
  auto stamp = stamp_in(instances, name);
  if (!stamp || !process::is_same_process(stamp->pid, stamp->start_ticks)) return false;
  auto config = store.load_instance(name);
  return config && config->runtime.pid == stamp->pid;
}

}  // namespace

std::vector<std::string> recorded_kernel_ids(const config::ConfigStore& store,
                                             const std::vector<std::string>& skip) {
  std::vector<std::string> ids;
  // Listed and opened through the held folder: a pass looks at every stored instance, and each
  // one's stamp is one open below it.
  auto instances = hold_instances(store);
  if (!instances) return ids;
  auto entries = instances->list();
  if (!entries) return ids;
  for (const auto& entry : *entries) {
    const std::string_view name = entry.name;
    // A link or a file is no instance folder, and a name that is no safe id is refused by the
    // profile's reader below: neither is ever answered.
    if (entry.type != DT_DIR && entry.type != DT_UNKNOWN) continue;
    if (std::binary_search(skip.begin(), skip.end(), name)) continue;
    if (runs_recorded_kernel(store, *instances, name)) ids.emplace_back(name);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> recorded_kernel_ids_among(const config::ConfigStore& store,
                                                   const std::vector<std::string>& candidates,
                                                   const std::vector<std::string>& skip) {
  std::vector<std::string> ids;
  if (candidates.empty()) return ids;
  auto instances = hold_instances(store);
  if (!instances) return ids;
  for (const auto& name : candidates) {
    if (std::binary_search(skip.begin(), skip.end(), name)) continue;
    if (runs_recorded_kernel(store, *instances, name)) ids.push_back(name);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace qrb::instance
