#include "qrb/appcore/instance_guard.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qrb/platform/env.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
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
  // The folder that user's own copy uses, from the session's variables that the elevated start
  // passed on, decided by the same rule as that copy's.
  const fs::path dir = platform::private_temp_path_of(platform::env_var("XDG_RUNTIME_DIR"), user.uid);
  const fs::path parent = dir.parent_path();
  const std::string name = dir.filename().string();
  auto refused = [&](const std::string& why) { return fail(dir.string() + ": " + why); };
  auto error_of = [&](const std::error_code& ec) { return refused(std::strerror(ec.value())); };
  // Looked at, made and changed in the parent folder held open, the folder itself only as the
  // folder that was opened without following a link.
  auto top = platform::HeldDir::open_top(parent);
  if (!top) return error_of(top.error().ec);
  auto st = top->stat(name);
  if (!st) {
    if (st.error() != std::errc::no_such_file_or_directory) return error_of(st.error());
    if (auto made = top->make_dir(name, platform::kPrivateDirMode); !made) {
      auto fresh = top->open_dir(name);
      if (!fresh || ::fchown(fresh->fd(), user.uid, user.gid) != 0) {
        const int err = fresh ? errno : fresh.error().ec.value();
        (void)top->remove_dir(name);
        return refused(std::strerror(err));
      }
    } else if (made != std::errc::file_exists) {
      return error_of(made);
    }
    st = top->stat(name);
    if (!st) return error_of(st.error());
  }
  if (!S_ISDIR(st->st_mode)) return refused("not a folder of its own (a link or a file)");
  auto held = top->open_dir(name);
  if (!held) return refused("not a folder of its own (a link or a file)");
  auto now = held->stat_self();
  if (!now) return error_of(now.error());
  if (now->st_uid != user.uid)
    return refused("owned by another user (uid " + std::to_string(now->st_uid) + ")");
  if ((now->st_mode & 07777) != platform::kPrivateDirMode)
    if (auto e = held->chmod(platform::kPrivateDirMode)) return error_of(e);
  return dir / "instance.sock";
}

}  // namespace qrb::appcore
