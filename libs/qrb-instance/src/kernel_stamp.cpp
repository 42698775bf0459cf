#include "qrb/instance/kernel_stamp.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "qrb/config/instance_config.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/process/process_control.hpp"

namespace qrb::instance {

namespace {

std::filesystem::path stamp_file(const config::ConfigStore& store, std::string_view id) {
  return store.instance_dir(id) / "kernel.pid";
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
  KernelStamp s;
  const char* end = text.data() + text.size();
  auto [p, e1] = std::from_chars(text.data(), end, s.pid);
  if (e1 != std::errc() || p == end || *p != ' ') return std::nullopt;
  auto [q, e2] = std::from_chars(p + 1, end, s.start_ticks);
  if (e2 != std::errc() || (q != end && *q != '\n')) return std::nullopt;
  return s;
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

std::vector<std::string> recorded_kernel_ids(const config::ConfigStore& store,
                                             const std::vector<std::string>& skip) {
  std::vector<std::string> ids;
  std::error_code ec;
  std::filesystem::directory_iterator it(store.instances_dir(), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string id = it->path().filename().native();
    if (std::binary_search(skip.begin(), skip.end(), id)) continue;
    auto stamp = read_kernel_stamp(store, id);
    if (!stamp || !process::is_same_process(stamp->pid, stamp->start_ticks)) continue;
    auto config = store.load_instance(id);
    if (config && config->runtime.pid == stamp->pid) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace qrb::instance
