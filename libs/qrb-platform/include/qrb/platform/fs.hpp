#pragma once
// File primitives the store builds its atomic writes on.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qrb::platform {

namespace fs = std::filesystem;

// Mode for files that may hold a secret, and for the folders that hold them.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateDirMode = 0700;
inline constexpr unsigned kDefaultFileMode = 0644;

// Creates or truncates `path` with `mode`, writes `bytes` and fsyncs it.
std::error_code write_file_synced(const fs::path& path, std::string_view bytes, unsigned mode);

// Renames `from` over `to` (replacing it in one step) and fsyncs the folder of `to`.
std::error_code replace_file(const fs::path& from, const fs::path& to);

// "Read-only" is the absence of every write bit; root ignores it, so callers test st_mode.
bool is_readonly(const fs::path& path, std::error_code& ec);
std::error_code set_readonly(const fs::path& path);
std::error_code clear_readonly(const fs::path& path);

// Creates `path` (and parents) if missing and gives it mode 0700.
std::error_code make_private_dir(const fs::path& path);

// Reads a whole file; `ec` set on failure.
std::string read_file(const fs::path& path, std::error_code& ec);

// The operating system's text for an error code.
std::string error_text(const std::error_code& ec);

// The path as the user sees it; undecodable bytes become U+FFFD.
std::string display_path(const fs::path& path);

// Replaces invalid UTF-8 sequences by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace qrb::platform
