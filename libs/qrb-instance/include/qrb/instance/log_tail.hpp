#pragma once
// The last lines of a kernel log, reading no more than its last 256 KiB.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/result.hpp"

namespace qrb::instance {

struct LogTail {
  std::vector<std::string> lines;  // oldest first
  bool truncated = false;          // the file holds more than what is returned
};

inline constexpr std::uint64_t kLogTailWindow = 262144;
inline constexpr std::uint64_t kLogTailMaxLines = 5000;

// n is clamped to 1..5000. Bytes that are not UTF-8 come back as U+FFFD. The log `rel` is opened
// below the held folder `dir` without following a link on the way or in its place and without
// waiting, then checked on the descriptor: anything but a regular file is refused (a folder
// EISDIR, a pipe or device EINVAL).
Result<LogTail, std::error_code> tail_lines(const platform::HeldDir& dir, const std::filesystem::path& rel,
                                            std::uint64_t n);
// The same with the log's folders opened from `beneath` (the home) down without following a link.
Result<LogTail, std::error_code> tail_lines(const std::filesystem::path& path, std::uint64_t n,
                                            const std::filesystem::path& beneath);

}  // namespace qrb::instance
