#pragma once
// Plain POSIX reads, so every failure (a folder in place of a file included) has its errno.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace qrb::kernel {

std::string read_whole_file(const std::filesystem::path& path, std::error_code& ec);

// Feeds the file to `sink` in chunks; `ec` is set on failure.
void read_chunks(const std::filesystem::path& path, const std::function<void(std::string_view)>& sink,
                 std::error_code& ec);

}  // namespace qrb::kernel
