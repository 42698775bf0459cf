#include "qrb/appcore/instance_guard.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
  QRB_ASSIGN(platform::HeldDir dir, hold_guard_dir(user));
  return dir.path_of(kGuardSocketName);
}

Result<platform::UniqueFd, std::string> listen_guard(const ServedUser& user) {
  QRB_ASSIGN(platform::HeldDir dir, hold_guard_dir(user));
  const std::string name(kGuardSocketName);
  const fs::path shown = dir.path_of(name);
  auto failed = [&](int err) { return fail(shown.string() + ": " + std::strerror(err)); };
  // Bound through the held folder's descriptor: the name reaches the folder that was checked.
  const std::string bound = "/proc/self/fd/" + std::to_string(dir.fd()) + "/" + name;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (bound.size() >= sizeof addr.sun_path) return failed(ENAMETOOLONG);
  std::memcpy(addr.sun_path, bound.c_str(), bound.size() + 1);
  platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return failed(errno);
  // Nobody answered at the name: a socket left by a copy that ended.
  if (auto ec = dir.unlink(name)) return failed(ec.value());
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return failed(errno);
  // The folder is the user's alone already; the socket is too.
  (void)::fchmodat(dir.fd(), name.c_str(), platform::kPrivateFileMode, 0);
  // An elevated copy's socket goes to the user it serves, whose launches must reach it.
  if (user.uid != ::geteuid())
    (void)::fchownat(dir.fd(), name.c_str(), user.uid, user.gid, AT_SYMLINK_NOFOLLOW);
  if (::listen(listener.get(), SOMAXCONN) != 0) return failed(errno);
  return listener;
}

Result<platform::HeldDir, std::string> hold_guard_dir(const ServedUser& user) {
  if (user.uid == ::geteuid()) {
    auto dir = platform::hold_private_temp_dir();
    if (!dir) return fail(dir.error().path.string() + ": " + dir.error().message);
    return std::move(*dir);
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
  return std::move(*held);
}

}  // namespace qrb::appcore
