#include "qrb/appcore/home_owner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::appcore {

namespace {

using platform::UniqueFd;

constexpr int kMaxDepth = 128;

// Gives root's entries in the folder open as `dir` to the user, and so on down. Every entry is
// opened without following a link and changed through the descriptor that was looked at; a link
// itself is handed over as a link, and a file with a second name (which may lie outside the
// home) is left alone.
void fix_folder(int dir, uid_t uid, gid_t gid, int depth) {
  if (depth > kMaxDepth) return;
  UniqueFd list(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!list) return;
  DIR* stream = ::fdopendir(list.get());
  if (!stream) return;
  list.release();  // the stream closes it now
  std::vector<std::string> names;
  while (dirent* e = ::readdir(stream)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(stream);
  for (const auto& name : names) {
    UniqueFd fd(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) continue;
    const bool ours_to_fix =
        st.st_uid == 0 && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || st.st_nlink == 1);
    if (ours_to_fix) (void)::fchownat(fd.get(), "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
    if (!S_ISDIR(st.st_mode)) continue;
    const UniqueFd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now {};
    // Still the folder that was looked at.
    if (sub && ::fstat(sub.get(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      fix_folder(sub.get(), uid, gid, depth + 1);
  }
}

}  // namespace

void give_home_to_owner(const std::filesystem::path& home) {
  if (::geteuid() != 0) return;
  struct stat top {};
  // The owner is read from the folder that holds the home (the user's own home directory), so
  // a home folder that root made itself still finds its user.
  auto owner_dir = home.parent_path().empty() ? home : home.parent_path();
  if (::lstat(owner_dir.c_str(), &top) != 0 || top.st_uid == 0) return;
  // The home itself is reached as the user reaches it; nothing below it follows a link.
  auto dir = platform::HeldDir::open_top(home);
  if (!dir) return;
  auto st = dir->stat_self();
  if (st && st->st_uid == 0) (void)::fchown(dir->fd(), top.st_uid, top.st_gid);
  fix_folder(dir->fd(), top.st_uid, top.st_gid, 0);
}

}  // namespace qrb::appcore
