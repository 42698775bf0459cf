#include "qrb/platform/no_follow.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace qrb::platform {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxDepth = 128;

std::error_code os_error(int err) { return {err, std::generic_category()}; }

int open_subdir(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::error_code remove_entry(int parent, const std::string& name, int depth);

// Empties the folder open as `fd` (taken over and closed here).
std::error_code empty_folder(UniqueFd fd, int depth) {
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return os_error(errno);
  fd.release();  // the stream closes it now
  std::error_code ec;
  // Names are gathered first: removing while reading may make the reader skip entries. A few
  // passes catch what appeared meanwhile; after that the folder's own removal reports it.
  for (int pass = 0; pass < 8; ++pass) {
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    if (errno != 0) {
      ec = os_error(errno);
      break;
    }
    if (names.empty()) break;
    for (const auto& name : names)
      if (auto e = remove_entry(::dirfd(dir), name, depth + 1)) {
        ec = e;
        break;
      }
    if (ec) break;
    ::rewinddir(dir);
  }
  ::closedir(dir);
  return ec;
}

std::error_code remove_entry(int parent, const std::string& name, int depth) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::error_code{} : os_error(errno);
  if (S_ISDIR(st.st_mode)) {
    if (depth >= kMaxDepth) return os_error(ELOOP);
    UniqueFd fd(open_subdir(parent, name.c_str()));
    if (fd) {
      if (auto ec = empty_folder(std::move(fd), depth)) return ec;
      if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
      return os_error(errno);
    }
    if (errno == ENOENT) return {};
    // Swapped for a link or a file since it was looked at: removed below as what it is now.
    if (errno != ELOOP && errno != ENOTDIR) return os_error(errno);
  }
  if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  return os_error(errno);
}

// The components of `path` below `beneath`; false when `path` does not lie at or below it.
bool parts_below(const fs::path& path, const fs::path& beneath, std::vector<std::string>& parts) {
  const fs::path rel = path.lexically_normal().lexically_relative(beneath.lexically_normal());
  if (rel.empty()) return false;
  for (const auto& part : rel) {
    const std::string text = part.string();
    if (text == "..") return false;
    if (!text.empty() && text != ".") parts.push_back(text);
  }
  return true;
}

// A walk stopped at `name` in `parent`: a link there is ELOOP, anything else that is no folder
// ENOTDIR, whichever the open reported.
int why_not_a_folder(int parent, const char* name, int err) {
  if (err != ENOTDIR && err != ELOOP) return err;
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
  return err;
}

}  // namespace

namespace {

UniqueFd open_dir_walk(const fs::path& path, const fs::path& beneath, std::error_code& ec,
                       unsigned create_mode, fs::path* where, TopFolder top_kind) {
  ec.clear();
  auto stop = [&](int err, const fs::path& at) {
    ec = os_error(err);
    if (where) *where = at;
    return UniqueFd();
  };
  std::vector<std::string> parts;
  if (!parts_below(path, beneath, parts)) return stop(EINVAL, path);
  const fs::path top = beneath.empty() ? fs::path(".") : beneath;
  const int top_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top_kind == TopFolder::NoLink ? O_NOFOLLOW : 0);
  UniqueFd fd(::open(top.c_str(), top_flags));
  if (!fd && errno == ENOENT && create_mode != 0) {
    // The folder the user chose (or its default) is made as the user reaches it.
    std::error_code made;
    fs::create_directories(top, made);
    fd.reset(::open(top.c_str(), top_flags));
  }
  if (!fd) return stop(errno, top);
  fs::path at = beneath;
  for (const auto& part : parts) {
    at /= part;
    UniqueFd next(open_subdir(fd.get(), part.c_str()));
    if (!next && errno == ENOENT && create_mode != 0) {
      if (::mkdirat(fd.get(), part.c_str(), create_mode) != 0 && errno != EEXIST) return stop(errno, at);
      next.reset(open_subdir(fd.get(), part.c_str()));
    }
    if (!next) return stop(why_not_a_folder(fd.get(), part.c_str(), errno), at);
    fd = std::move(next);
  }
  return fd;
}

}  // namespace

UniqueFd open_dir_beneath(const fs::path& path, const fs::path& beneath, std::error_code& ec,
                          unsigned create_mode, fs::path* where) {
  return open_dir_walk(path, beneath, ec, create_mode, where, TopFolder::MayBeLink);
}

UniqueFd open_file_beneath(const fs::path& path, const fs::path& beneath, std::error_code& ec,
                           fs::path* where) {
  UniqueFd dir = open_dir_beneath(path.parent_path(), beneath, ec, 0, where);
  if (!dir) return dir;
  auto stop = [&](int err) {
    ec = os_error(err);
    if (where) *where = path;
    return UniqueFd();
  };
  if (!path.has_filename()) return stop(EINVAL);
  // Without waiting: a pipe planted in the file's place must not hold the reader.
  UniqueFd fd(::openat(dir.get(), path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return stop(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return stop(errno);
  if (S_ISDIR(st.st_mode)) return stop(EISDIR);
  if (!S_ISREG(st.st_mode)) return stop(EINVAL);
  return fd;
}

std::error_code remove_tree(const fs::path& path, const fs::path& beneath, TopFolder top) {
  std::vector<std::string> parts;
  if (!parts_below(path, beneath, parts) || parts.empty()) return os_error(EINVAL);
  const fs::path parent = path.lexically_normal().parent_path();
  std::error_code ec;
  const UniqueFd dir = open_dir_walk(path.lexically_normal().has_filename() ? parent : parent.parent_path(),
                                     beneath, ec, 0, nullptr, top);
  if (!dir) return ec == std::errc::no_such_file_or_directory ? std::error_code{} : ec;
  return remove_entry(dir.get(), parts.back(), 0);
}

bool is_real_dir(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_real_file(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace qrb::platform
