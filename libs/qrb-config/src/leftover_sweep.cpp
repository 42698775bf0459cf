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

  void remove(const fs::path& path, const char* what) {
    if (auto ec = platform::remove_tree(path, store_.home())) {
      std::fprintf(stderr, "[quorbel] 清理%s %s 失败：%s\n", what, platform::display_path(path).c_str(),
                   platform::error_text(ec).c_str());
      return;
    }
    std::fprintf(stderr, "[quorbel] 已清理%s %s\n", what, platform::display_path(path).c_str());
    removed_.push_back(path);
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

  // A folder with no profile that holds nothing (or an empty logs folder) once its temporary
  // files are gone: a create that never finished.
  void instance_folder(const fs::path& dir) {
    temporaries_in(dir);
    for (const auto& entry : entries_of(dir)) {
      if (entry.filename() != "logs" || !platform::is_real_dir(entry) || !entries_of(entry).empty()) return;
    }
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir / "instance.qrb.toml", ec))) return;
    remove(dir, "没有配置文件的实例目录");
  }

  void orphan_secrets() {
    for (const auto& entry : entries_of(store_.secrets_dir())) {
      const std::string name = entry.filename().string();
      if (!name.ends_with(kSecretSuffix)) continue;
      const std::string key = name.substr(0, name.size() - kSecretSuffix.size());
      std::error_code ec;
      if (!is_safe_path_component(key) || fs::symlink_status(entry, ec).type() != fs::file_type::regular)
        continue;
      // Anything in the instance's place, even a link, keeps the secret.
      if (fs::symlink_status(store_.instance_dir(key), ec).type() != fs::file_type::not_found) continue;
      remove(entry, "不属于任何实例的密钥文件");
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
  Sweep sweep(store);
  for (const fs::path& dir : {store.home(), store.runtime_dir(), store.secrets_dir()})
    sweep.temporaries_in(dir);
  for (const auto& dir : Sweep::real_dirs_in(store.instances_dir())) sweep.instance_folder(dir);
  for (const auto& dir : Sweep::real_dirs_in(store.kernels_dir())) sweep.temporaries_in(dir);
  // After the instance folders: the secret of a create that never finished goes with its folder.
  sweep.orphan_secrets();
  return std::move(sweep).removed();
}

}  // namespace qrb::config
