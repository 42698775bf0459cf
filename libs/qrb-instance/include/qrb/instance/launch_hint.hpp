#pragma once
// What to tell the user when a kernel dies right after its start, read from its log's end.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/api_error.hpp"

namespace qrb::instance {

struct FailureHint {
  config::ErrorKind kind;
  std::string message;
};

FailureHint kernel_failure_hint(std::string_view tail, bool elevated, std::int32_t exit_code);

// The log's last `n` lines joined with "\n", read from the log tail's window only, each masked
// with `secrets` (the hint is built from them and goes to the page). Bytes that are not UTF-8
// become U+FFFD, so one stray byte cannot hide the lines that name the cause; an unreadable file
// gives "". The log's folders are opened from `home` down without following a link.
std::string kernel_log_tail_text(const std::filesystem::path& log, const std::filesystem::path& home,
                                 const std::vector<std::string>& secrets, std::size_t n = 12);

// "core-<time stamp letters and digits>.log": 2026-12-26T00:30:00Z → core-20261226T003000Z.log.
std::string kernel_log_file_name(std::string_view utc_timestamp);

}  // namespace qrb::instance
