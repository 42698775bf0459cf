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
  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    // Read access is enough to lock, and a lock file left to root by an elevated copy can still
    // be opened by its user.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd) return fail(os_error(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(os_error(errno));
    if (!S_ISREG(st.st_mode)) return fail(os_error(EINVAL));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fail(os_error(errno));
    struct stat now {};
    const bool there = ::lstat(path.c_str(), &now) == 0;
    if (!there && errno != ENOENT) return fail(os_error(errno));
    if (!there || now.st_dev != st.st_dev || now.st_ino != st.st_ino) continue;
    // The folder is locked too: a holder whose file was removed meanwhile still keeps it.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail(os_error(errno));
    if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) return fail(os_error(errno));
    return ExclusiveFileLock(std::move(fd), std::move(dir));
  }
  return fail(os_error(ESTALE));
}

bool ExclusiveFileLock::still_at(const std::filesystem::path& path) const {
  struct stat held {};
  struct stat now {};
  return fd_ && ::fstat(fd_.get(), &held) == 0 && ::lstat(path.c_str(), &now) == 0 &&
         held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

}  // namespace qrb::platform
