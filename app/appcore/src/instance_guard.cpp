#include "qrb/appcore/instance_guard.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qrb/platform/env.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/private_temp.hpp"

namespace qrb::appcore {

namespace fs = std::filesystem;

ServedUser served_user(const std::optional<fs::path>& home) {
  const ServedUser self{::geteuid(), ::getegid()};
  if (self.uid != 0 || !home) return self;
  const auto owner_dir = home->parent_path().empty() ? *home : home->parent_path();
  struct stat st {};
  if (::lstat(owner_dir.c_str(), &st) != 0 || st.st_uid == 0) return self;
  return {st.st_uid, st.st_gid};
}

Result<fs::path, std::string> guard_socket(const ServedUser& user) {
  if (user.uid == ::geteuid()) {
    auto dir = platform::private_temp_dir();
    if (!dir) return fail(dir.error().path.string() + ": " + dir.error().message);
    return *dir / "instance.sock";
  }
  // The folder that user's own copy uses (see private_temp.hpp), from the session's variables
  // that the elevated start passed on.
  fs::path dir;
  if (auto runtime = platform::env_var("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    dir = fs::path(*runtime) / "quorbel";
  } else {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    dir = (ec ? fs::path("/tmp") : tmp) / ("quorbel-" + std::to_string(user.uid));
  }
  auto refused = [&](const std::string& why) { return fail(dir.string() + ": " + why); };
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return refused(std::strerror(errno));
    if (::mkdir(dir.c_str(), platform::kPrivateDirMode) == 0) {
      if (::lchown(dir.c_str(), user.uid, user.gid) != 0) {
        const int err = errno;
        ::rmdir(dir.c_str());
        return refused(std::strerror(err));
      }
    } else if (errno != EEXIST) {
      return refused(std::strerror(errno));
    }
    if (::lstat(dir.c_str(), &st) != 0) return refused(std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) return refused("not a folder of its own (a link or a file)");
  if (st.st_uid != user.uid) return refused("owned by another user (uid " + std::to_string(st.st_uid) + ")");
  if ((st.st_mode & 07777) != platform::kPrivateDirMode &&
      ::chmod(dir.c_str(), platform::kPrivateDirMode) != 0)
    return refused(std::strerror(errno));
  return dir / "instance.sock";
}

}  // namespace qrb::appcore
