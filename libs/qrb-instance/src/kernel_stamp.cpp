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
#include "qrb/platform/unique_fd.hpp"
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

// The stamp of the folder `name` in the open instances folder, read as read_kernel_stamp reads
// it (the stamp itself never a link, a planted pipe never waited on) without making its path.
std::optional<KernelStamp> stamp_in(int instances_fd, std::string_view name) {
  std::string relative;
  relative.reserve(name.size() + 1 + kStampName.size());
  relative.append(name).append("/").append(kStampName);
  const platform::UniqueFd fd(
      ::openat(instances_fd, relative.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buf[kStampMaxBytes];
  std::size_t used = 0;
  while (used < sizeof buf) {
    const ssize_t n = ::read(fd.get(), buf + used, sizeof buf - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return parse_stamp(std::string_view(buf, used));
    used += static_cast<std::size_t>(n);
  }
  return std::nullopt;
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
  std::error_code ec;
  std::string text = platform::read_file_no_link(stamp_file(store, id), ec);
  if (ec) return std::nullopt;
  return parse_stamp(text);
}

void forget_kernel_stamp(const config::ConfigStore& store, std::string_view id) {
  if (!config::is_safe_path_component(id)) return;
  std::error_code ec;
  std::filesystem::remove(stamp_file(store, id), ec);
}

bool is_recorded_kernel(const config::ConfigStore& store, std::string_view id, std::uint32_t pid) {
  if (pid == 0) return false;
  auto stamp = read_kernel_stamp(store, id);
  // No stamp or another pid: nothing proves this process is ours, so it is not adopted.
  return stamp && stamp->pid == pid && process::is_same_process(pid, stamp->start_ticks);
}

namespace {

// The folder `name` holds a stamp of a living process, and its profile records that process.
bool runs_recorded_kernel(const config::ConfigStore& store, int instances_fd, std::string_view name) {
  auto stamp = stamp_in(instances_fd, name);
  if (!stamp || !process::is_same_process(stamp->pid, stamp->start_ticks)) return false;
  auto config = store.load_instance(name);
  return config && config->runtime.pid == stamp->pid;
}

}  // namespace

std::vector<std::string> recorded_kernel_ids(const config::ConfigStore& store,
                                             const std::vector<std::string>& skip) {
  std::vector<std::string> ids;
  // Listed and opened through the folder's descriptor: a pass looks at every stored instance,
  // and making each one's paths cost more than finding it has no stamp.
  const platform::UniqueFd dir(
      ::open(store.instances_dir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return ids;
  alignas(dirent64) char buf[16384];
  while (true) {
    const ssize_t n = ::getdents64(dir.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buf + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      // A link or a file is no instance folder, and a name that is no safe id is refused by the
      // profile's reader below: neither is ever answered.
      if (name == "." || name == ".." || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) continue;
      if (std::binary_search(skip.begin(), skip.end(), name)) continue;
      if (runs_recorded_kernel(store, dir.get(), name)) ids.emplace_back(name);
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> recorded_kernel_ids_among(const config::ConfigStore& store,
                                                   const std::vector<std::string>& candidates,
                                                   const std::vector<std::string>& skip) {
  std::vector<std::string> ids;
  if (candidates.empty()) return ids;
  const platform::UniqueFd dir(
      ::open(store.instances_dir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return ids;
  for (const auto& name : candidates) {
    if (std::binary_search(skip.begin(), skip.end(), name)) continue;
    if (runs_recorded_kernel(store, dir.get(), name)) ids.push_back(name);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace qrb::instance
