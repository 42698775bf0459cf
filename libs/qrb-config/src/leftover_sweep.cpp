#include "qrb/config/leftover_sweep.hpp"

#include <cstdio>
#include <string>
#include <system_error>

#include "qrb/platform/fs.hpp"
#include "qrb/platform/no_follow.hpp"

namespace qrb::config {

namespace {

constexpr std::string_view kSecretSuffix = ".dpapi";

class Sweep {
 public:
  explicit Sweep(const ConfigStore& store) : store_(store) {}

  bool remove(const fs::path& path, const char* what) {
    if (auto ec = platform::remove_tree(path, store_.home())) {
      std::fprintf(stderr, "[quorbel] 清理%s %s 失败：%s\n", what, platform::display_path(path).c_str(),
                   platform::error_text(ec).c_str());
      return false;
    }
    std::fprintf(stderr, "[quorbel] 已清理%s %s\n", what, platform::display_path(path).c_str());
    removed_.push_back(path);
    return true;
  }

  // The writer's temporary files directly in `dir`, a real folder (or the home, however the
  // user reaches it).
  void temporaries_in(const fs::path& dir) {
    for (const auto& entry : entries_of(dir, dir == store_.home())) {
      std::error_code ec;
      if (platform::is_atomic_temp_name(entry.filename().native()) &&
          fs::symlink_status(entry, ec).type() == fs::file_type::regular)
        remove(entry, "中断写入留下的临时文件");
    }
  }

  // A folder with no profile that holds nothing but the empty logs folder a create makes first
  // once the writer's temporary files are gone: a create that never finished, cleared with its
  // secret. A folder without that logs folder (an empty one the user made) is not ours.
  void instance_folder(const fs::path& dir) {
    temporaries_in(dir);
    std::error_code ec;
    if (fs::symlink_status(dir / "instance.qrb.toml", ec).type() != fs::file_type::not_found) return;
    bool logs = false;
    for (const auto& entry : entries_of(dir)) {
      if (entry.filename() == "logs" && platform::is_real_dir(entry) && entries_of(entry).empty()) {
        logs = true;
        continue;
      }
      return;  // anything else, a temporary that could not be removed among them
    }
    if (!logs) return;
    const std::string key = dir.filename().string();
    if (!remove(dir, "没有配置文件的实例目录") || !is_safe_path_component(key)) return;
    const fs::path secret = store_.secrets_dir() / (key + std::string(kSecretSuffix));
    if (platform::is_real_dir(store_.secrets_dir()) && platform::is_real_file(secret))
      remove(secret, "中断创建的实例留下的密钥文件");
  }

  // A secret with nothing at all in its instance's place proves nothing (the instances may be
  // on a disk not mounted yet, or moved aside): it stays, with one line.
  void report_lone_secrets() {
    for (const auto& entry : entries_of(store_.secrets_dir())) {
      const std::string name = entry.filename().string();
      if (!name.ends_with(kSecretSuffix)) continue;
      const std::string key = name.substr(0, name.size() - kSecretSuffix.size());
      std::error_code ec;
      if (!is_safe_path_component(key) || fs::symlink_status(entry, ec).type() != fs::file_type::regular)
        continue;
      if (fs::symlink_status(store_.instance_dir(key), ec).type() != fs::file_type::not_found) continue;
      std::fprintf(stderr, "[quorbel] 密钥文件 %s 没有对应的实例目录，保留不动\n",
                   platform::display_path(entry).c_str());
    }
  }

  // The folders directly in `dir` that are real folders.
  static std::vector<fs::path> real_dirs_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : entries_of(dir))
      if (platform::is_real_dir(entry)) out.push_back(entry);
    return out;
  }

  std::vector<fs::path> removed() && { return std::move(removed_); }

 private:
  // The names in a real folder; none for a link (unless `follow`) or anything unreadable.
  static std::vector<fs::path> entries_of(const fs::path& dir, bool follow = false) {
    std::vector<fs::path> out;
    if (!follow && !platform::is_real_dir(dir)) return out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path());
    return out;
  }

  const ConfigStore& store_;
  std::vector<fs::path> removed_;
};

}  // namespace

std::vector<fs::path> sweep_leftovers(const ConfigStore& store) {
  // Without a real instances folder (a link, a disk not mounted yet, moved aside) nothing can be
  // told apart from a leftover: nothing is removed.
  if (!platform::is_real_dir(store.instances_dir())) {
    std::fprintf(stderr, "[quorbel] %s 不是数据目录中的普通文件夹，本次启动不清理任何残留文件\n",
                 platform::display_path(store.instances_dir()).c_str());
    return {};
  }
  Sweep sweep(store);
  for (const fs::path& dir : {store.home(), store.runtime_dir(), store.secrets_dir()})
    sweep.temporaries_in(dir);
  for (const auto& dir : Sweep::real_dirs_in(store.instances_dir())) sweep.instance_folder(dir);
  for (const auto& dir : Sweep::real_dirs_in(store.kernels_dir())) sweep.temporaries_in(dir);
  sweep.report_lone_secrets();
  return std::move(sweep).removed();
}

}  // namespace qrb::config
