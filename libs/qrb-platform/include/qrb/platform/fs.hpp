#pragma once
// File primitives the store builds its atomic writes on.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "qrb/platform/utf8.hpp"  // display_path and its callers decode through it

namespace qrb::platform {

namespace fs = std::filesystem;

// Mode for files that may hold a secret, and for the folders that hold them.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateDirMode = 0700;
inline constexpr unsigned kDefaultFileMode = 0644;

// The name the atomic writer gives a temporary file of its own for `target_name`: the target
// name, a dot, 16 random lower-case hex digits, ".tmp".
std::string atomic_temp_name(std::string_view target_name);

// Whether `name` has the form atomic_temp_name gives: a target name, a dot, 16 lower-case hex
// digits, ".tmp". Only such names are ours to clear away after a crash.
bool is_atomic_temp_name(std::string_view name);

// Writes all of `bytes` to `fd` and fsyncs it.
std::error_code write_all_synced(int fd, std::string_view bytes);

// Where an atomic write failed: the folder (creating the temporary file), the temporary file
// (writing it) or the target (the rename).
struct AtomicWriteFailure {
  std::error_code ec;
  fs::path path;
  explicit operator bool() const { return static_cast<bool>(ec); }
};

// Writes `bytes` to a temporary file of its own beside `target` (synced, with `mode`) and renames
// it over `target`, so a reader, or a crash, meets either the old file or the new one, never a
// torn one, and concurrent writers never share a temporary file: the last rename wins whole.
// The temporary file is removed on every failure. Whatever had the target's name (a file of
// another mode, a file with a second name, a link) is replaced, never changed. The folder is
// opened as given.
AtomicWriteFailure write_file_atomic(const fs::path& target, std::string_view bytes, unsigned mode);

// The same below `beneath` (the home): the target's folders are opened from `beneath` down
// without following a link (missing ones are made), and every step after works in the folder
// that was opened. A link on the way fails with ELOOP, anything else that is no folder with
// ENOTDIR, and the failure's path names that component.
AtomicWriteFailure write_file_atomic(const fs::path& target, std::string_view bytes, unsigned mode,
                                     const fs::path& beneath);

// Creates `path` holding `bytes` (synced, with `mode`) only when nothing is there yet, whole or
// not at all: the file is written without a name and linked into place, so neither a failure
// nor a crash leaves a half-written file or a temporary one. EEXIST when `path` already exists
// (the existing file is left alone).
std::error_code create_file_exclusive(const fs::path& path, std::string_view bytes, unsigned mode);
// The same in a folder opened from `beneath` down without following a link (it must exist).
std::error_code create_file_exclusive(const fs::path& path, std::string_view bytes, unsigned mode,
                                      const fs::path& beneath);

// Creates `path` (and parents) if missing and gives it mode 0700.
std::error_code make_private_dir(const fs::path& path);
// The same below `beneath`, walking down from it without following a link (open_dir_beneath):
// the mode goes to the folder that was opened and checked, never through a link.
std::error_code make_private_dir(const fs::path& path, const fs::path& beneath);

// Reads a whole file; `ec` set on failure with the call's own errno (a folder gives EISDIR).
std::string read_file(const fs::path& path, std::error_code& ec);

// The most a file of the home may hold; no profile, book or record file comes near it.
inline constexpr std::size_t kHomeFileMaxBytes = 64u << 20;

// Reads a whole regular file that should be the owner's alone, never through a link (ELOOP) and
// at most `max_bytes` long (EFBIG). A mode that lets the group or others in is narrowed to the
// owner's bits first, with one line on standard error saying so.
// The file's folders are opened from `beneath` down without following a link.
std::string read_owner_only_file(const fs::path& path, std::size_t max_bytes, std::error_code& ec,
                                 const fs::path& beneath);

// Narrows the mode of the open file `fd` to its owner's bits when the group or others have any;
// true when it changed something. A file with more than one name is left as it is (EMLINK).
bool restrict_to_owner(int fd, std::error_code& ec);

// The line that says a file's mode was narrowed to its owner.
void report_narrowed_mode(const fs::path& path);

// Feeds the file to `sink` in chunks, for files too large to hold; `ec` set on failure.
void read_file_chunks(const fs::path& path, const std::function<void(std::string_view)>& sink,
                      std::error_code& ec);

// The operating system's text for an error code.
std::string error_text(const std::error_code& ec);

// The path as the user sees it; undecodable bytes become U+FFFD.
std::string display_path(const fs::path& path);

}  // namespace qrb::platform
