#pragma once
// The per-user folder for transient files (release cache, downloads). The shared temporary
// folder would let another local user plant or swap files there, so ours is private.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/result.hpp"

namespace qrb::platform {

struct PrivateTempError {
  std::filesystem::path path;
  // The operating system's error text, or why the folder was refused.
  std::string message;
};

// `<runtime dir>/quorbel` when a runtime dir is given (and not empty), else `<tmp>/quorbel-<uid>`.
// Touches nothing.
std::filesystem::path private_temp_path(const std::optional<std::string>& runtime_dir,
                                        const std::filesystem::path& tmp_dir);
// The same for the user `uid` (`<tmp>/quorbel-<uid>`).
std::filesystem::path private_temp_path(const std::optional<std::string>& runtime_dir,
                                        const std::filesystem::path& tmp_dir, uid_t uid);

// The folder the user `uid` keeps transient files in: `<runtime dir>/quorbel` when the runtime
// dir is usable_runtime_dir for that user, else `quorbel-<uid>` in the system temporary folder.
// Touches nothing; every copy, and an elevated one serving that user, picks the same folder.
std::filesystem::path private_temp_path_of(const std::optional<std::string>& runtime_dir, uid_t uid);

// Whether `runtime_dir` may hold our folder: a real folder owned by the effective user with mode
// 0700, as the session's runtime folder must be. Another user's, or one that others may write
// (they could rename ours aside and put theirs in its place), is refused.
bool usable_runtime_dir(const std::string& runtime_dir);
// The same for the user `uid`.
bool usable_runtime_dir(const std::string& runtime_dir, uid_t uid);

// Holds `dir` open, creating it with mode 0700 if missing: refused when it is not a real folder
// or belongs to another user; group and other access are taken from one of ours. Every later step
// works relative to the held folder, so a folder swapped in at the path afterwards is never used.
Result<HeldDir, PrivateTempError> hold_private_dir(const std::filesystem::path& dir);
// The same, for callers that only need it to exist.
Result<void, PrivateTempError> ensure_private_dir(const std::filesystem::path& dir);

// The folder for the given runtime dir (else the system temporary folder: also when the runtime
// dir is not usable_runtime_dir), made sure of as above.
Result<std::filesystem::path, PrivateTempError> private_temp_dir_for(
    const std::optional<std::string>& runtime_dir);
// The same, held open.
Result<HeldDir, PrivateTempError> hold_private_temp_dir_for(const std::optional<std::string>& runtime_dir);
// The same with XDG_RUNTIME_DIR from the environment.
Result<std::filesystem::path, PrivateTempError> private_temp_dir();
Result<HeldDir, PrivateTempError> hold_private_temp_dir();

// True when `path` itself (not a link target) is owned by the effective user.
bool owned_by_current_user(const std::filesystem::path& path);

}  // namespace qrb::platform
