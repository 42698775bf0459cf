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

#include "qrb/kernel/download.hpp"
#include "qrb/kernel/manifest.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"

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
  explicit Sweep(const platform::HeldDir& dir) : dir_(dir) {}

  void remove(const std::string& name, const char* what) {
    const fs::path path = dir_.path_of(name);
    if (auto ec = dir_.remove_tree(name)) {
      std::fprintf(stderr, "[quorbel] 清理%s %s 失败：%s\n", what, platform::display_path(path).c_str(),
                   platform::error_text(ec).c_str());
      return;
    }
    std::fprintf(stderr, "[quorbel] 已清理%s %s\n", what, platform::display_path(path).c_str());
    removed_.push_back(path);
  }
  std::vector<fs::path> removed() && { return std::move(removed_); }

 private:
  const platform::HeldDir& dir_;
  std::vector<fs::path> removed_;
};

bool has_type(const platform::HeldDir& dir, const std::string& name, mode_t type) {
  auto st = dir.stat(name);
  return st && (st->st_mode & S_IFMT) == type;
}

// Whether the real folder `name` holds a manifest (whatever it says).
bool holds_manifest(const platform::HeldDir& dir, const std::string& name) {
  if (!has_type(dir, name, S_IFDIR)) return false;
  auto entry = dir.open_dir(name);
  return entry && entry->contains(kManifestFile);
}

std::vector<std::string> names_in(const platform::HeldDir& dir) {
  std::vector<std::string> out;
  if (auto entries = dir.list())
    for (auto& e : *entries) out.push_back(std::move(e.name));
  return out;
}

}  // namespace

std::string staging_folder_name(std::string_view entry, std::string_view what, std::string_view salt_hex) {
  return "." + std::string(entry) + "." + std::string(what) + "-" + std::string(salt_hex);
}

bool is_staging_folder_name(std::string_view name) {
  return !staged_entry(name, ".new-").empty() || !staged_entry(name, ".old-").empty();
}

long download_leftover_pid(std::string_view name) {
  if (!name.starts_with(kDownloadPrefix)) return 0;
  std::string_view rest = name.substr(kDownloadPrefix.size());
  if (rest.ends_with(kLockSuffix)) rest.remove_suffix(kLockSuffix.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash + 1 >= rest.size()) return 0;
  const std::string_view digits = rest.substr(0, dash);
  if (!is_digits(digits)) return 0;
  long pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return 0;
  // Only the names download_folder_name gives: the pid as it writes it (no leading zero), a
  // version of plain characters with its dots written as '_'.
  std::string version(rest.substr(dash + 1));
  for (char& c : version) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '_' || c == '-' || c == '+';
    if (!plain) return 0;
    if (c == '_') c = '.';
  }
  if (download_folder_name(pid, version) != std::string(kDownloadPrefix) + std::string(rest)) return 0;
  return pid;
}

std::vector<fs::path> sweep_store_leftovers(const KernelStore& store) {
  // A link in the store's place holds none of ours (list_installed_kernels reports it).
  auto root = hold_store(store);
  if (!root) return {};
  Sweep sweep(*root);
  // An entry moved aside by a replace that did not finish (on a file system without an atomic
  // exchange) goes back when its place is still empty: the store is then as it was before.
  for (const std::string& name : names_in(*root)) {
    const std::string_view entry = staged_entry(name, ".old-");
    if (entry.empty() || !holds_manifest(*root, name) || root->contains(entry)) continue;
    const std::string to(entry);
    if (auto ec = root->rename(name, *root, to, platform::RenameMode::NoReplace))
      std::fprintf(stderr, "[quorbel] 无法把中断替换时移开的内核目录 %s 放回 %s：%s\n",
                   platform::display_path(root->path_of(name)).c_str(),
                   platform::display_path(root->path_of(to)).c_str(), platform::error_text(ec).c_str());
    else
      std::fprintf(stderr, "[quorbel] 已把中断替换时移开的内核目录 %s 放回 %s\n",
                   platform::display_path(root->path_of(name)).c_str(),
                   platform::display_path(root->path_of(to)).c_str());
  }
  // Staging folders go, and entries moved aside once the version is in place again; one moved
  // aside whose place is still empty is the only copy of that version and stays. A version
  // folder without a manifest is no install of ours (installs are staged): it is listed as no
  // kernel and left to the user's uninstall.
  for (const std::string& name : names_in(*root)) {
    if (!is_staging_folder_name(name) || !has_type(*root, name, S_IFDIR)) continue;
    const std::string_view moved_for = staged_entry(name, ".old-");
    if (!moved_for.empty() && holds_manifest(*root, name) && !root->contains(moved_for)) continue;
    sweep.remove(name, "中断安装留下的内核暂存目录");
  }
  (void)root->sync();
  return std::move(sweep).removed();
}

std::vector<fs::path> sweep_download_leftovers(const platform::HeldDir& temp) {
  Sweep sweep(temp);
  for (const std::string& name : names_in(temp)) {
    const long pid = download_leftover_pid(name);
    if (pid == 0 || !process_gone(pid)) continue;
    const bool lock = name.ends_with(kLockSuffix);
    if (!has_type(temp, name, lock ? S_IFREG : S_IFDIR)) continue;
    sweep.remove(name, lock ? "已结束进程的下载锁文件" : "已结束进程的下载目录");
  }
  return std::move(sweep).removed();
}

std::vector<fs::path> sweep_download_leftovers(const fs::path& temp) {
  auto held = platform::HeldDir::open_top(temp);
  if (!held) return {};
  return sweep_download_leftovers(*held);
}

}  // namespace qrb::kernel
