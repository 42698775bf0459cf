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
  // The folder that user's own copy uses (see private_temp.hpp), from the session's variables
  // that the elevated start passed on: the runtime folder only when it is the user's alone
  // (theirs, mode 0700), the per-user folder in the system temporary folder otherwise.
  fs::path parent;
  std::string name = "quorbel";
  if (auto runtime = platform::env_var("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    auto held = platform::HeldDir::open_top(*runtime);
    auto st = held ? held->stat_self() : Result<struct stat, std::error_code>(fail(held.error().ec));
    if (st && st->st_uid == user.uid && (st->st_mode & 07777) == platform::kPrivateDirMode) parent = *runtime;
  }
  if (parent.empty()) {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    parent = ec ? fs::path("/tmp") : tmp;
    name = "quorbel-" + std::to_string(user.uid);
  }
  const fs::path dir = parent / name;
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
