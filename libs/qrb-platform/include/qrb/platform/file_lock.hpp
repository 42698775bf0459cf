#pragma once
// An exclusive advisory lock on one file, held until the value is dropped or the process ends
// (the system releases it then, however the process died).
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "qrb/platform/held_dir.hpp"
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
  // The same for the file `name` in the held folder `dir` (the home, say): opened, checked and
  // its folder locked through the held descriptor, whatever takes the folder's name meanwhile.
  static Result<ExclusiveFileLock, std::error_code> try_take(const HeldDir& dir, std::string_view name);

  ExclusiveFileLock() = default;

  bool held() const { return fd_.valid(); }

  // Whether the locked file is still the file of its name in its folder (false once it was
  // removed or replaced).
  bool still_there() const;

 private:
  ExclusiveFileLock(UniqueFd fd, UniqueFd folder, std::string name)
      : fd_(std::move(fd)), folder_(std::move(folder)), name_(std::move(name)) {}
  UniqueFd fd_;
  UniqueFd folder_;
  std::string name_;
};

}  // namespace qrb::platform
