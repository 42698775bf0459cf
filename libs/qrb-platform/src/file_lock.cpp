#include "qrb/platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qrb::platform {

namespace {

std::error_code os_error(int err) { return {err, std::generic_category()}; }

// A lock file removed (or replaced) between the open and the lock is no longer the file the next
// taker opens: a few tries meet the file at the path, then the take is refused.
constexpr int kTakeAttempts = 8;

}  // namespace

Result<ExclusiveFileLock, std::error_code> ExclusiveFileLock::try_take(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  auto dir = HeldDir::open_top(folder);
  if (!dir) return fail(dir.error().ec);
  if (!path.has_filename()) return fail(os_error(EINVAL));
  return try_take(*dir, path.filename().string());
}

Result<ExclusiveFileLock, std::error_code> ExclusiveFileLock::try_take(const HeldDir& dir,
                                                                       std::string_view name) {
  const std::string file(name);
  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    // Read access is enough to lock, and a lock file left to root by an elevated copy can still
    // be opened by its user. Never through a link, never waiting on a pipe; checked as a
    // regular file on the descriptor.
    auto fd = dir.open_file(file, FileAccess::ReadCreate, 0644);
    if (!fd) return fail(fd.error().ec);
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return fail(os_error(errno));
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) return fail(os_error(errno));
    auto now = dir.stat(file);
    if (!now && now.error() != std::errc::no_such_file_or_directory) return fail(now.error());
    if (!now || now->st_dev != st.st_dev || now->st_ino != st.st_ino) continue;
    // The folder is locked too: a holder whose file was removed meanwhile still keeps it.
    auto folder = dir.reopen();
    if (!folder) return fail(folder.error());
    if (::flock(folder->fd(), LOCK_EX | LOCK_NB) != 0) return fail(os_error(errno));
    return ExclusiveFileLock(std::move(fd).value(), UniqueFd(folder->release_fd()), file);
  }
  return fail(os_error(ESTALE));
}

bool ExclusiveFileLock::still_there() const {
  struct stat held {};
  struct stat now {};
  return fd_ && folder_ && ::fstat(fd_.get(), &held) == 0 &&
         ::fstatat(folder_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

}  // namespace qrb::platform
