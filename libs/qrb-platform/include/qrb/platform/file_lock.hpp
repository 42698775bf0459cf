#pragma once
// An exclusive advisory lock on one file, held until the value is dropped or the process ends
// (the system releases it then, however the process died).
#include <filesystem>
#include <system_error>
#include <utility>

#include "qrb/platform/result.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::platform {

class ExclusiveFileLock {
 public:
  // Opens (creating it 0644 when missing, never through a link) and locks `path` without
  // waiting, and then checks that the locked file is still the one at `path` (a lock on a file
  // removed meanwhile keeps no one out); a few tries, then ESTALE. The folder holding the file is
  // locked as well, so removing the file while it is held admits no second holder. EWOULDBLOCK
  // when another holder has either; EINVAL when `path` is no regular file.
  static Result<ExclusiveFileLock, std::error_code> try_take(const std::filesystem::path& path);

  ExclusiveFileLock() = default;

  bool held() const { return fd_.valid(); }

  // Whether the locked file is still the file at `path` (false once it was removed or replaced).
  bool still_at(const std::filesystem::path& path) const;

 private:
  ExclusiveFileLock(UniqueFd fd, UniqueFd folder) : fd_(std::move(fd)), folder_(std::move(folder)) {}
  UniqueFd fd_;
  UniqueFd folder_;
};

}  // namespace qrb::platform
