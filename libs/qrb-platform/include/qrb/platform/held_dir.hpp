#pragma once
// The one way below the home (or another top folder): a folder held open as a descriptor, reached
// from the top down without following a link, and every operation relative to it. A folder on
// the way swapped for a link after the open changes nothing: the descriptor still names the
// folder that was checked. Paths are kept for messages only.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "qrb/platform/fs.hpp"
#include "qrb/platform/no_follow.hpp"
#include "qrb/platform/result.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::platform {

// How a file below a held folder is opened. Every way opens without following a link in the
// file's place (ELOOP), without waiting (a pipe planted there holds no one), and checks the
// opened descriptor: a folder is EISDIR, anything else that is no regular file EINVAL.
enum class FileAccess {
  Read,            // an existing file, for reading
  ReadCreate,      // for reading, made empty when missing (lock files)
  ReadWrite,       // an existing file, for reading and writing
  Append,          // for appending, made when missing
  CreateNew,       // a new file for writing; EEXIST when anything has the name
  CreateTruncate,  // for writing, made when missing, emptied when there
};

// How a rename treats an entry at the new name.
enum class RenameMode {
  Replace,    // replaces it (as rename does)
  NoReplace,  // EEXIST when anything has the name
  Exchange,   // both must exist; they trade places
};

// One entry of a held folder's listing; `type` is the d_type the system gave (DT_UNKNOWN on
// some file systems: stat the entry then).
struct HeldEntry {
  std::string name;
  unsigned char type = 0;
};

// Where a walk down stopped, for the message.
struct HeldFailure {
  std::error_code ec;
  std::filesystem::path where;
  explicit operator bool() const { return static_cast<bool>(ec); }
};

class HeldDir {
 public:
  HeldDir() = default;
  // Holds the open folder `fd`, shown as `path`.
  HeldDir(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  HeldDir(HeldDir&&) noexcept = default;
  HeldDir& operator=(HeldDir&&) noexcept = default;

  // Opens the top folder itself as the user reaches it (TopFolder::MayBeLink: the home the user
  // chose may be a link) or never through a link in its place. With `create_mode` non-zero a
  // missing top folder is made (with its parents: the top is the user's choice).
  static Result<HeldDir, HeldFailure> open_top(const std::filesystem::path& top,
                                               TopFolder kind = TopFolder::MayBeLink,
                                               unsigned create_mode = 0);

  // Opens the folder `path`, at or below `top`: `top` as open_top, every component after it
  // without following a link. With `create_mode` non-zero missing folders are made with that
  // mode. A link on the way is ELOOP, anything else that is no folder ENOTDIR, a path not below
  // `top` EINVAL; the failure names the component that stopped the walk.
  static Result<HeldDir, HeldFailure> open(const std::filesystem::path& path,
                                           const std::filesystem::path& top, unsigned create_mode = 0,
                                           TopFolder kind = TopFolder::MayBeLink);

  bool valid() const { return fd_.valid(); }
  explicit operator bool() const { return valid(); }
  int fd() const { return fd_.get(); }
  // Gives the descriptor up (the caller closes it).
  int release_fd() { return fd_.release(); }
  const std::filesystem::path& path() const { return path_; }
  // The path of `rel` below this folder, for messages.
  std::filesystem::path path_of(const std::filesystem::path& rel) const { return path_ / rel; }

  // A second descriptor on the same folder (its own reading position).
  Result<HeldDir, std::error_code> reopen() const;

  // Opens the sub-folder `rel` (one or more components, never "..", never absolute), making
  // missing ones with `create_mode` when it is non-zero. Errors as open.
  Result<HeldDir, HeldFailure> open_dir(const std::filesystem::path& rel, unsigned create_mode = 0) const;

  // Opens the file `rel` (its folders as open_dir, without making them) as `how` says: the way
  // and the file in one call where the kernel has openat2. A file made is given `mode` (exactly
  // with CreateNew, less the umask otherwise). A writer other than CreateNew refuses a file with
  // a second name (EMLINK): that name may lie outside the folder.
  Result<UniqueFd, HeldFailure> open_file(const std::filesystem::path& rel, FileAccess how = FileAccess::Read,
                                          unsigned mode = kPrivateFileMode) const;

  // Reads the whole file `rel` as open_file(Read) opens it; past `max_bytes` EFBIG.
  Result<std::string, HeldFailure> read_file(const std::filesystem::path& rel,
                                             std::size_t max_bytes = kHomeFileMaxBytes) const;

  // The entry `rel` as it is itself (a link is a link). ENOENT when nothing is there.
  Result<struct stat, std::error_code> stat(const std::filesystem::path& rel) const;
  // Whether anything (a link too) has the name `rel`; false on any failure.
  bool contains(const std::filesystem::path& rel) const;
  // The folder itself.
  Result<struct stat, std::error_code> stat_self() const;

  // Makes the sub-folder `name` (one component) with `mode`; EEXIST when anything has the name.
  std::error_code make_dir(std::string_view name, unsigned mode) const;

  // Renames `from` here to `to` in `dest` (this folder or another held one); names are single
  // components. NoReplace and Exchange use renameat2's flags; where the file system refuses
  // flags (EINVAL), NoReplace looks first and renames (a racer may slip in between), Exchange
  // answers EINVAL for the caller's own fallback.
  std::error_code rename(std::string_view from, const HeldDir& dest, std::string_view to,
                         RenameMode mode = RenameMode::Replace) const;

  // Removes the file or link `name`; nothing there is no error.
  std::error_code unlink(std::string_view name) const;
  // Removes the empty folder `name`; nothing there is no error.
  std::error_code remove_dir(std::string_view name) const;
  // Removes `rel` and, when it is a real folder, everything in it; links inside are removed
  // themselves. Nothing there is no error. Deeper than 128 levels is ELOOP (partly removed).
  std::error_code remove_tree(const std::filesystem::path& rel) const;

  // Gives the folder itself `mode`.
  std::error_code chmod(unsigned mode) const;
  // Gives the entry `rel` (a regular file or a folder, never through a link, never a file with a
  // second name: EMLINK) `mode`.
  std::error_code chmod_entry(const std::filesystem::path& rel, unsigned mode) const;
  // Flushes the folder's entries to disk.
  std::error_code sync() const;

  // The folder's entries but "." and "..", at most `max_entries` (EFBIG past it).
  Result<std::vector<HeldEntry>, std::error_code> list(std::size_t max_entries = 1u << 20) const;

  // Writes `bytes` to a temporary file of its own here (synced, with `mode`) and renames it over
  // `name`, then syncs the folder: a reader or a crash meets the old file or the new one. The
  // temporary file is removed on every failure; whatever had the name is replaced, never changed.
  AtomicWriteFailure write_atomic(std::string_view name, std::string_view bytes, unsigned mode) const;
  // Creates `name` holding `bytes` (synced, with `mode`) only when nothing has the name (EEXIST),
  // whole or not at all.
  std::error_code create_exclusive(std::string_view name, std::string_view bytes, unsigned mode) const;

 private:
  // open_file, answering what the check of the opened descriptor saw.
  Result<UniqueFd, HeldFailure> open_checked(const std::filesystem::path& rel, FileAccess how, unsigned mode,
                                             struct stat& st) const;

  UniqueFd fd_;
  std::filesystem::path path_;
};

// Switches for tests: the walk without openat2 (as on kernels that answer ENOSYS), and renames
// whose flags the file system refuses (EINVAL, as on NFS or most FUSE).
namespace held_dir_testing {
void force_component_walk(bool on);
void refuse_rename_flags(bool on);
}  // namespace held_dir_testing

}  // namespace qrb::platform
