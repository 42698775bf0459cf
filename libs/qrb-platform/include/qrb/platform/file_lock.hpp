#pragma once
// An exclusive advisory lock on one file, held until the value is dropped or the process ends
// (the system releases it then, however the process died).
#include <filesystem>
#include <system_error>
#include <utility>

#include "qrb/platform/result.hpp"

namespace qrb::platform {

class ExclusiveFileLock {
 public:
  // Opens (creating it 0644 when missing, never through a link) and locks `path` without
  // waiting. EWOULDBLOCK when another holder has it.
  static Result<ExclusiveFileLock, std::error_code> try_take(const std::filesystem::path& path);

  ExclusiveFileLock() = default;
  ExclusiveFileLock(ExclusiveFileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ExclusiveFileLock& operator=(ExclusiveFileLock&& o) noexcept;
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  ~ExclusiveFileLock();

  bool held() const { return fd_ >= 0; }

 private:
  explicit ExclusiveFileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace qrb::platform
