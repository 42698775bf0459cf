#include "qrb/kernel/store_leftovers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "qrb/kernel/manifest.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/no_follow.hpp"

namespace qrb::kernel {

namespace {

constexpr std::string_view kDownloadPrefix = "quorbel-dl-";
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kEntryPrefix = "easytier-";
constexpr std::size_t kSaltHexDigits = 16;

bool is_lower_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

bool is_companion_name(std::string_view name) {
  for (std::string_view ext : {".so", ".dll", ".sys", ".dylib"})
    if (name.size() > ext.size() && name.ends_with(ext)) return true;
  return false;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  return out;
}

// What an install writes into an entry before its manifest: both programs, companion
// libraries and the writer's temporary file, each a regular file.
bool holds_only_install_files(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {
    if (ec) return false;
    const std::string name = it->path().filename().string();
    std::error_code kind_ec;
    if (it->symlink_status(kind_ec).type() != fs::file_type::regular) return false;
    if (name != platform::kStoreCoreProgram && name != platform::kStoreCliProgram &&
        !is_companion_name(name) && !platform::is_atomic_temp_name(name))
      return false;
  }
  return !ec;
}

bool process_gone(long pid) {
  if (pid <= 0 || pid == static_cast<long>(::getpid())) return false;
  // EPERM: it runs, as someone else.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The entry a staging folder name of kind `what` (".new-", ".old-") was made for; empty when the
// name is none of ours.
std::string_view staged_entry(std::string_view name, std::string_view what) {
  if (!name.starts_with('.')) return {};
  name.remove_prefix(1);
  if (!name.starts_with(kEntryPrefix) || name.size() < kSaltHexDigits) return {};
  if (!is_lower_hex(name.substr(name.size() - kSaltHexDigits))) return {};
  name.remove_suffix(kSaltHexDigits);
  if (!name.ends_with(what) || name.size() <= kEntryPrefix.size() + what.size()) return {};
  name.remove_suffix(what.size());
  return name;
}

class Sweep {
 public:
  Sweep(fs::path beneath, platform::TopFolder top) : beneath_(std::move(beneath)), top_(top) {}

  void remove(const fs::path& path, const char* what) {
    if (auto ec = platform::remove_tree(path, beneath_, top_)) {
      std::fprintf(stderr, "[quorbel] 清理%s %s 失败：%s\n", what, platform::display_path(path).c_str(),
                   platform::error_text(ec).c_str());
      return;
    }
    std::fprintf(stderr, "[quorbel] 已清理%s %s\n", what, platform::display_path(path).c_str());
    removed_.push_back(path);
  }
  std::vector<fs::path> removed() && { return std::move(removed_); }

 private:
  fs::path beneath_;
  platform::TopFolder top_;
  std::vector<fs::path> removed_;
};

}  // namespace

std::string staging_folder_name(std::string_view entry, std::string_view what, std::string_view salt_hex) {
  return "." + std::string(entry) + "." + std::string(what) + "-" + std::string(salt_hex);
}

bool is_staging_folder_name(std::string_view name) {
  return !staged_entry(name, ".new-").empty() || !staged_entry(name, ".old-").empty();
}

long download_leftover_pid(std::string_view name) {
  if (!name.starts_with(kDownloadPrefix)) return 0;
  name.remove_prefix(kDownloadPrefix.size());
  if (name.ends_with(kLockSuffix)) name.remove_suffix(kLockSuffix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash + 1 >= name.size()) return 0;
  const std::string_view digits = name.substr(0, dash);
  if (!is_digits(digits)) return 0;
  long pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  // The version part never leads elsewhere: a name with a separator is no name of ours.
  const std::string_view version = name.substr(dash + 1);
  if (version.find('/') != std::string_view::npos || version == "." || version == "..") return 0;
  return pid;
}

std::vector<fs::path> sweep_store_leftovers(const KernelStore& store) {
  struct stat st {};
  // A link in the store's place holds none of ours (list_installed_kernels reports it).
  if (::lstat(store.root().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  Sweep sweep(store.root(), platform::TopFolder::NoLink);
  // An entry moved aside by a replace that did not finish (on a file system without an atomic
  // exchange) goes back when its place is still empty: the store is then as it was before.
  for (const std::string& name : names_in(store.root())) {
    const std::string_view entry = staged_entry(name, ".old-");
    if (entry.empty()) continue;
    const fs::path from = store.root() / name;
    const fs::path to = store.root() / std::string(entry);
    struct stat manifest {
    }, place{};
    if (platform::is_real_dir(from) && ::lstat((from / kManifestFile).c_str(), &manifest) == 0 &&
        ::lstat(to.c_str(), &place) != 0 && errno == ENOENT &&
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      std::fprintf(stderr, "[quorbel] 已把中断替换时移开的内核目录 %s 放回 %s\n",
                   platform::display_path(from).c_str(), platform::display_path(to).c_str());
  }
  for (const std::string& name : names_in(store.root())) {
    const fs::path entry = store.root() / name;
    if (!platform::is_real_dir(entry)) continue;
    if (is_staging_folder_name(name)) {
      sweep.remove(entry, "中断安装留下的内核暂存目录");
      continue;
    }
    struct stat manifest {};
    if (name.starts_with(kEntryPrefix) && ::lstat((entry / kManifestFile).c_str(), &manifest) != 0 &&
        errno == ENOENT && holds_only_install_files(entry))
      sweep.remove(entry, "中断安装留下的无清单内核目录");
  }
  return std::move(sweep).removed();
}

std::vector<fs::path> sweep_download_leftovers(const fs::path& temp) {
  Sweep sweep(temp, platform::TopFolder::MayBeLink);
  for (const std::string& name : names_in(temp)) {
    const long pid = download_leftover_pid(name);
    if (pid == 0 || !process_gone(pid)) continue;
    const fs::path entry = temp / name;
    const bool lock = name.ends_with(kLockSuffix);
    if (lock ? !platform::is_real_file(entry) : !platform::is_real_dir(entry)) continue;
    sweep.remove(entry, lock ? "已结束进程的下载锁文件" : "已结束进程的下载目录");
  }
  return std::move(sweep).removed();
}

}  // namespace qrb::kernel
