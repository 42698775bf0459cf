#include "qrb/platform/no_follow.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace qrb::platform {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxDepth = 128;

std::error_code os_error(int err) { return {err, std::generic_category()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_subdir(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::error_code remove_entry(int parent, const std::string& name, int depth);

// Empties the folder open as `fd` (taken over and closed here).
std::error_code empty_folder(int fd, int depth) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return os_error(err);
  }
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
    const int fd = open_subdir(parent, name.c_str());
    if (fd >= 0) {
      if (auto ec = empty_folder(fd, depth)) return ec;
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

}  // namespace

std::error_code remove_tree(const fs::path& path, const fs::path& beneath, TopFolder top) {
  const fs::path rel = path.lexically_normal().lexically_relative(beneath.lexically_normal());
  std::vector<std::string> parts;
  for (const auto& part : rel) parts.push_back(part.string());
  if (parts.empty()) return os_error(EINVAL);
  for (const auto& part : parts)
    if (part.empty() || part == "." || part == "..") return os_error(EINVAL);
  int fd = ::open(beneath.empty() ? "." : beneath.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top == TopFolder::NoLink ? O_NOFOLLOW : 0));
  if (fd < 0) return errno == ENOENT ? std::error_code{} : os_error(errno);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = open_subdir(fd, parts[i].c_str());
    const int err = errno;
    ::close(fd);
    if (next < 0) return err == ENOENT ? std::error_code{} : os_error(err);
    fd = next;
  }
  const Fd dir(fd);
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
