#include "qrb/platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qrb::platform {

Result<ExclusiveFileLock, std::error_code> ExclusiveFileLock::try_take(const std::filesystem::path& path) {
  // Read access is enough to lock, and a lock file left to root by an elevated copy can still be
  // opened by its user.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return fail(std::error_code(errno, std::generic_category()));
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (!S_ISREG(st.st_mode))
    err = EINVAL;
  else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    err = errno;
  if (err != 0) {
    ::close(fd);
    return fail(std::error_code(err, std::generic_category()));
  }
  return ExclusiveFileLock(fd);
}

ExclusiveFileLock& ExclusiveFileLock::operator=(ExclusiveFileLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qrb::platform
