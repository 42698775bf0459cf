#include "qrb/config/leftover_sweep.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::config {

namespace {

constexpr std::string_view kSecretSuffix = ".dpapi";

using platform::HeldDir;

bool is_kind(const HeldDir& dir, std::string_view name, mode_t kind) {
  auto st = dir.stat(std::string(name));
  return st && (st->st_mode & S_IFMT) == kind;
}

// The names in a held folder; none when it cannot be read.
std::vector<std::string> names_in(const HeldDir& dir) {
  std::vector<std::string> out;
  if (auto entries = dir.list())
    for (auto& entry : *entries) out.push_back(std::move(entry.name));
  return out;
}

// Every step works in folders held open from the home down: a folder swapped for a link
// meanwhile leads nowhere outside.
class Sweep {
 public:
  explicit Sweep(const ConfigStore& store) : store_(store) {}

  bool remove(const HeldDir& dir, const std::string& name, const char* what) {
    const fs::path path = dir.path_of(name);
    if (auto ec = dir.remove_tree(name)) {
      std::fprintf(stderr, "[quorbel] 清理%s %s 失败：%s\n", what, platform::display_path(path).c_str(),
                   platform::error_text(ec).c_str());
      return false;
    }
    std::fprintf(stderr, "[quorbel] 已清理%s %s\n", what, platform::display_path(path).c_str());
    removed_.push_back(path);
    return true;
  }

  // The writer's temporary files directly in the held folder `dir`.
  void temporaries_in(const HeldDir& dir) {
    for (const auto& name : names_in(dir))
      if (platform::is_atomic_temp_name(name) && is_kind(dir, name, S_IFREG))
        remove(dir, name, "中断写入留下的临时文件");
  }

  // A folder with no profile that holds nothing but the empty logs folder a create makes first
  // once the writer's temporary files are gone: a create that never finished, cleared with its
  // secret. A folder without that logs folder (an empty one the user made) is not ours.
  void instance_folder(const HeldDir& instances, const std::string& key) {
    auto held = instances.open_dir(key);
    if (!held) return;
    const HeldDir& dir = *held;
    temporaries_in(dir);
    if (auto st = dir.stat("instance.qrb.toml"); st || st.error() != std::errc::no_such_file_or_directory)
      return;
    bool logs = false;
    for (const auto& name : names_in(dir)) {
      if (name == "logs") {
        if (auto held_logs = dir.open_dir("logs"); held_logs && names_in(*held_logs).empty()) {
          logs = true;
          continue;
        }
      }
      return;  // anything else, a temporary that could not be removed among them
    }
    if (!logs) return;
    if (!remove(instances, key, "没有配置文件的实例目录") || !is_safe_path_component(key)) return;
    auto secrets = store_.hold(store_.secrets_dir());
    const std::string secret = key + std::string(kSecretSuffix);
    if (secrets && is_kind(*secrets, secret, S_IFREG))
      remove(*secrets, secret, "中断创建的实例留下的密钥文件");
  }

  // A secret with nothing at all in its instance's place proves nothing (the instances may be
  // on a disk not mounted yet, or moved aside): it stays, with one line.
  void report_lone_secrets(const HeldDir& instances) {
    auto secrets = store_.hold(store_.secrets_dir());
    if (!secrets) return;
    for (const auto& name : names_in(*secrets)) {
      if (!name.ends_with(kSecretSuffix)) continue;
      const std::string key = name.substr(0, name.size() - kSecretSuffix.size());
      if (!is_safe_path_component(key) || !is_kind(*secrets, name, S_IFREG)) continue;
      if (auto st = instances.stat(key); st || st.error() != std::errc::no_such_file_or_directory) continue;
      std::fprintf(stderr, "[quorbel] 密钥文件 %s 没有对应的实例目录，保留不动\n",
                   platform::display_path(secrets->path_of(name)).c_str());
    }
  }

  // The folders directly in `dir` that are real folders.
  static std::vector<std::string> real_dirs_in(const HeldDir& dir) {
    std::vector<std::string> out;
    for (auto& name : names_in(dir))
      if (is_kind(dir, name, S_IFDIR)) out.push_back(std::move(name));
    return out;
  }

  std::vector<fs::path> removed() && { return std::move(removed_); }

 private:
  const ConfigStore& store_;
  std::vector<fs::path> removed_;
};

}  // namespace

std::vector<fs::path> sweep_leftovers(const ConfigStore& store) {
  // Without a real instances folder (a link, a disk not mounted yet, moved aside) nothing can be
  // told apart from a leftover: nothing is removed.
  auto instances = store.hold(store.instances_dir());
  if (!instances) {
    std::fprintf(stderr, "[quorbel] %s 不是数据目录中的普通文件夹，本次启动不清理任何残留文件\n",
                 platform::display_path(store.instances_dir()).c_str());
    return {};
  }
  Sweep sweep(store);
  // The home however the user reaches it; the folders in it only as real folders.
  if (auto home = HeldDir::open_top(store.home())) sweep.temporaries_in(*home);
  for (const fs::path& dir : {store.runtime_dir(), store.secrets_dir()})
    if (auto held = store.hold(dir)) sweep.temporaries_in(*held);
  for (const auto& name : Sweep::real_dirs_in(*instances)) sweep.instance_folder(*instances, name);
  if (auto kernels = store.hold(store.kernels_dir()))
    for (const auto& name : Sweep::real_dirs_in(*kernels))
      if (auto dir = kernels->open_dir(name)) sweep.temporaries_in(*dir);
  sweep.report_lone_secrets(*instances);
  return std::move(sweep).removed();
}

}  // namespace qrb::config
