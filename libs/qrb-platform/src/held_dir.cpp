#include "qrb/platform/held_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace qrb::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 128;

std::atomic<bool> g_force_walk{false};
std::atomic<bool> g_refuse_rename_flags{false};
// Set once the running kernel answered ENOSYS: every later open walks.
std::atomic<bool> g_openat2_missing{false};

std::error_code os_error(int err) { return {err, std::generic_category()}; }
std::error_code last_error() { return os_error(errno); }

// The components of a path relative to a held folder; false for an absolute path or one with
// "..": nothing below a held folder is reached by climbing.
bool split_rel(const fs::path& rel, std::vector<std::string>& parts) {
  // Split on the text itself: a path's own iteration builds a path per component.
  const std::string& text = rel.native();
  if (!text.empty() && text.front() == '/') return false;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('/', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view part(text.data() + at, end - at);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = end + 1;
  }
  return true;
}

// Whether `text` is spelled in its normal form already: no empty, "." or ".." component and no
// trailing separator.
bool is_plain_path(std::string_view text) {
  if (text.empty() || text.back() == '/') return false;
  std::size_t at = text.front() == '/' ? 1 : 0;
  while (at <= text.size()) {
    std::size_t end = text.find('/', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

bool single_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// One openat2 call below `dir`, refusing every link and every step out; -1 with errno set, and
// ENOSYS when the kernel has no openat2 (or the switch says to act as if).
int openat2_beneath(int dir, const std::string& rel, int flags, unsigned mode) {
  if (g_force_walk.load(std::memory_order_relaxed) || g_openat2_missing.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR || errno == EAGAIN) continue;
    // A sandbox that filters the call answers EPERM; either way the walk does the work.
    if (errno == ENOSYS) g_openat2_missing.store(true, std::memory_order_relaxed);
    return -1;
  }
}

int open_subdir(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A walk stopped at `name` in `parent`: a link there is ELOOP, anything else that is no folder
// ENOTDIR, whichever the open reported.
int why_not_a_folder(int parent, const char* name, int err) {
  if (err != ENOTDIR && err != ELOOP) return err;
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
  return err;
}

// Walks from `dir` through the first `count` of `parts`, one component at a time.
UniqueFd walk(int dir, const fs::path& base, const std::vector<std::string>& parts, std::size_t count,
              unsigned create_mode, HeldFailure& failure) {
  UniqueFd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    failure = {last_error(), base};
    return fd;
  }
  // The component that stopped the walk is named on failure only: a path per step costs more
  // than the step.
  auto at = [&](std::size_t upto) {
    fs::path where = base;
    for (std::size_t j = 0; j <= upto; ++j) where /= parts[j];
    return where;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& part = parts[i];
    UniqueFd next(open_subdir(fd.get(), part.c_str()));
    if (!next && errno == ENOENT && create_mode != 0) {
      if (::mkdirat(fd.get(), part.c_str(), create_mode) != 0 && errno != EEXIST) {
        failure = {last_error(), at(i)};
        return UniqueFd();
      }
      next.reset(open_subdir(fd.get(), part.c_str()));
    }
    if (!next) {
      const std::error_code ec = os_error(why_not_a_folder(fd.get(), part.c_str(), errno));
      failure = {ec, at(i)};
      return UniqueFd();
    }
    fd = std::move(next);
  }
  return fd;
}

// The folder `parts[0..count)` below `dir`: one openat2 call where it serves, else the walk
// (which also names the component that stopped a failed call).
UniqueFd open_folder_below(int dir, const fs::path& base, const std::vector<std::string>& parts,
                           std::size_t count, unsigned create_mode, HeldFailure& failure) {
  if (count > 0) {
    UniqueFd fd(openat2_beneath(dir, join(parts, count), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (fd) return fd;
  }
  return walk(dir, base, parts, count, create_mode, failure);
}

int access_flags(FileAccess how) {
  switch (how) {
    case FileAccess::Read:
      return O_RDONLY;
    case FileAccess::ReadCreate:
      return O_RDONLY | O_CREAT;
    case FileAccess::ReadWrite:
      return O_RDWR;
    case FileAccess::Append:
      return O_WRONLY | O_APPEND | O_CREAT;
    case FileAccess::CreateNew:
      return O_WRONLY | O_CREAT | O_EXCL;
    // Emptied only once the descriptor is checked: a second name is not truncated.
    case FileAccess::CreateTruncate:
      return O_WRONLY | O_CREAT;
  }
  return O_RDONLY;
}

bool writes(FileAccess how) { return how != FileAccess::Read && how != FileAccess::ReadCreate; }

// The opened `fd` as a regular file; a writer also refuses a file with a second name, which may
// lie outside the folder.
std::error_code check_file(int fd, FileAccess how, struct stat& st) {
  if (::fstat(fd, &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
  if (writes(how) && how != FileAccess::CreateNew && st.st_nlink > 1) return os_error(EMLINK);
  return {};
}

std::error_code remove_entry(int parent, const std::string& name, int depth);

// Empties the folder open as `fd` (taken over and closed here).
std::error_code empty_folder(UniqueFd fd, int depth) {
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return last_error();
  fd.release();  // the stream closes it now
  std::error_code ec;
  // Names are gathered first: removing while reading may make the reader skip entries. A few
  // passes catch what appeared meanwhile; after that the folder's own removal reports it.
  for (int pass = 0; pass < 8; ++pass) {
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    if (errno != 0) {
      ec = last_error();
      break;
    }
    if (names.empty()) break;
    for (const auto& name : names)
      if (auto e = remove_entry(::dirfd(dir), name, depth + 1)) {
        ec = e;
        break;
      }
    if (ec) break;
    ::rewinddir(dir);
  }
  ::closedir(dir);
  return ec;
}

std::error_code remove_entry(int parent, const std::string& name, int depth) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::error_code{} : last_error();
  if (S_ISDIR(st.st_mode)) {
    if (depth >= kMaxDepth) return os_error(ELOOP);
    UniqueFd fd(open_subdir(parent, name.c_str()));
    if (fd) {
      if (auto ec = empty_folder(std::move(fd), depth)) return ec;
      if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
      return last_error();
    }
    if (errno == ENOENT) return {};
    // Swapped for a link or a file since it was looked at: removed below as what it is now.
    if (errno != ELOOP && errno != ENOTDIR) return last_error();
  }
  if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  return last_error();
}

// A temporary file of our own in the open folder `dir`, named for `target_name`; its name is
// put in `tmp_name`.
Result<UniqueFd, std::error_code> create_temp_in(int dir, const std::string& target_name, unsigned mode,
                                                 std::string& tmp_name) {
  int err = EEXIST;
  // A clash with another writer's name is astronomically rare; a few tries cover it.
  for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
    const std::string name = atomic_temp_name(target_name);
    UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) {
      // The umask may have narrowed the mode the file was created with.
      if (::fchmod(fd.get(), mode) != 0) {
        const std::error_code ec = last_error();
        fd.reset();
        ::unlinkat(dir, name.c_str(), 0);
        return fail(ec);
      }
      tmp_name = name;
      return fd;
    }
    err = errno;
  }
  return fail(os_error(err));
}

}  // namespace

namespace held_dir_testing {
void force_component_walk(bool on) { g_force_walk.store(on); }
void refuse_rename_flags(bool on) { g_refuse_rename_flags.store(on); }
}  // namespace held_dir_testing

Result<HeldDir, HeldFailure> HeldDir::open_top(const fs::path& top, TopFolder kind, unsigned create_mode) {
  const fs::path at = top.empty() ? fs::path(".") : top;
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (kind == TopFolder::NoLink ? O_NOFOLLOW : 0);
  UniqueFd fd(::open(at.c_str(), flags));
  if (!fd && errno == ENOENT && create_mode != 0) {
    // The folder the user chose (or its default) is made as the user reaches it.
    std::error_code made;
    fs::create_directories(at, made);
    fd.reset(::open(at.c_str(), flags));
  }
  if (!fd) {
    int err = errno;
    if (kind == TopFolder::NoLink && err == ELOOP) err = ENOTDIR;
    return fail(HeldFailure{os_error(err), at});
  }
  return HeldDir(std::move(fd), top);
}

Result<HeldDir, HeldFailure> HeldDir::open(const fs::path& path, const fs::path& top, unsigned create_mode,
                                           TopFolder kind) {
  // The common case, `path` spelled as `top` and a plain rest, without the path algebra.
  fs::path rel;
  const std::string& p = path.native();
  const std::string& t = top.native();
  const bool top_plain = is_plain_path(t);
  if (top_plain && p.size() > t.size() && p.compare(0, t.size(), t) == 0 && p[t.size()] == '/')
    rel = p.substr(t.size() + 1);
  else if (top_plain && p == t)
    rel = ".";
  else
    rel = path.lexically_normal().lexically_relative(top.lexically_normal());
  std::vector<std::string> parts;
  if (rel.empty() || !split_rel(rel, parts)) return fail(HeldFailure{os_error(EINVAL), path});
  QRB_ASSIGN(HeldDir held, open_top(top, kind, create_mode));
  if (parts.empty()) return held;
  return held.open_dir(rel, create_mode);
}

Result<HeldDir, std::error_code> HeldDir::reopen() const {
  UniqueFd fd(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(last_error());
  return HeldDir(std::move(fd), path_);
}

Result<HeldDir, HeldFailure> HeldDir::open_dir(const fs::path& rel, unsigned create_mode) const {
  std::vector<std::string> parts;
  if (!split_rel(rel, parts)) return fail(HeldFailure{os_error(EINVAL), path_of(rel)});
  HeldFailure failure;
  UniqueFd fd = open_folder_below(fd_.get(), path_, parts, parts.size(), create_mode, failure);
  if (!fd) return fail(std::move(failure));
  fs::path at = path_;
  for (const auto& part : parts) at /= part;
  return HeldDir(std::move(fd), std::move(at));
}

Result<UniqueFd, HeldFailure> HeldDir::open_file(const fs::path& rel, FileAccess how, unsigned mode) const {
  struct stat st {};
  return open_checked(rel, how, mode, st);
}

Result<UniqueFd, HeldFailure> HeldDir::open_checked(const fs::path& rel, FileAccess how, unsigned mode,
                                                    struct stat& st) const {
  // Without waiting: a pipe planted in the file's place must not hold the opener.
  const int flags = access_flags(how) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  auto checked = [&](UniqueFd fd) -> Result<UniqueFd, HeldFailure> {
    if (auto ec = check_file(fd.get(), how, st)) return fail(HeldFailure{ec, path_of(rel)});
    if (how == FileAccess::CreateNew && ::fchmod(fd.get(), mode) != 0)
      return fail(HeldFailure{last_error(), path_of(rel)});
    if (how == FileAccess::CreateTruncate && ::ftruncate(fd.get(), 0) != 0)
      return fail(HeldFailure{last_error(), path_of(rel)});
    return fd;
  };
  // A path spelled plainly (every list opens each profile this way) goes to the kernel as it is,
  // without splitting it first; any other is split, checked and joined.
  const std::string& text = rel.native();
  const bool tried = is_plain_path(text) && text.front() != '/';
  if (tried)
    if (UniqueFd fd(openat2_beneath(fd_.get(), text, flags, mode)); fd) return checked(std::move(fd));
  std::vector<std::string> parts;
  if (!split_rel(rel, parts) || parts.empty()) return fail(HeldFailure{os_error(EINVAL), path_of(rel)});
  const bool plain = parts.size() == 1 ? rel.native() == parts[0] : rel.native().size() == [&] {
    std::size_t n = parts.size() - 1;
    for (const auto& p : parts) n += p.size();
    return n;
  }();
  if (!tried)
    if (UniqueFd fd(
            openat2_beneath(fd_.get(), plain ? rel.native() : join(parts, parts.size()), flags, mode));
        fd)
      return checked(std::move(fd));
  HeldFailure failure;
  UniqueFd dir = walk(fd_.get(), path_, parts, parts.size() - 1, 0, failure);
  if (!dir) return fail(std::move(failure));
  UniqueFd fd(::openat(dir.get(), parts.back().c_str(), flags, mode));
  if (!fd) return fail(HeldFailure{last_error(), path_of(rel)});
  return checked(std::move(fd));
}

Result<std::string, HeldFailure> HeldDir::read_file(const fs::path& rel, std::size_t max_bytes) const {
  struct stat st {};
  QRB_ASSIGN(UniqueFd fd, open_checked(rel, FileAccess::Read, 0, st));
  // Read straight into the answer, sized for the file as it is plus one byte, so a file that
  // stays as it is takes one read; one that grows meanwhile is read on to its end or the bound.
  const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  std::string out(std::min(size, max_bytes) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (out.size() > max_bytes) return fail(HeldFailure{os_error(EFBIG), path_of(rel)});
      out.resize(std::min(out.size() * 2, max_bytes + 1));
    }
    const ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(HeldFailure{last_error(), path_of(rel)});
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    // A regular file that gave less than was asked for is at its end.
    if (used < out.size() && used >= size) break;
  }
  if (used > max_bytes) return fail(HeldFailure{os_error(EFBIG), path_of(rel)});
  out.resize(used);
  return out;
}

Result<struct stat, std::error_code> HeldDir::stat(const fs::path& rel) const {
  std::vector<std::string> parts;
  if (!split_rel(rel, parts)) return fail(os_error(EINVAL));
  if (parts.empty()) return stat_self();
  HeldFailure failure;
  UniqueFd owned;
  int dir = fd_.get();
  if (parts.size() > 1) {
    owned = open_folder_below(fd_.get(), path_, parts, parts.size() - 1, 0, failure);
    if (!owned) return fail(failure.ec);
    dir = owned.get();
  }
  struct stat st {};
  if (::fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_error());
  return st;
}

bool HeldDir::contains(const fs::path& rel) const { return stat(rel).has_value(); }

Result<struct stat, std::error_code> HeldDir::stat_self() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return fail(last_error());
  return st;
}

std::error_code HeldDir::make_dir(std::string_view name, unsigned mode) const {
  if (!single_name(name)) return os_error(EINVAL);
  if (::mkdirat(fd_.get(), std::string(name).c_str(), mode) != 0) return last_error();
  return {};
}

std::error_code HeldDir::rename(std::string_view from, const HeldDir& dest, std::string_view to,
                                RenameMode mode) const {
  if (!single_name(from) || !single_name(to)) return os_error(EINVAL);
  const std::string a(from), b(to);
  if (mode == RenameMode::Replace) {
    if (::renameat(fd_.get(), a.c_str(), dest.fd(), b.c_str()) != 0) return last_error();
    return {};
  }
  const unsigned flags = mode == RenameMode::NoReplace ? RENAME_NOREPLACE : RENAME_EXCHANGE;
  int err = EINVAL;
  if (!g_refuse_rename_flags.load(std::memory_order_relaxed)) {
    if (::renameat2(fd_.get(), a.c_str(), dest.fd(), b.c_str(), flags) == 0) return {};
    err = errno;
  }
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return os_error(err);
  if (mode == RenameMode::Exchange) return os_error(EINVAL);
  // Without the flag: a plain rename would replace an empty folder or a file, so look first.
  struct stat st {};
  if (::fstatat(dest.fd(), b.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return os_error(EEXIST);
  if (errno != ENOENT) return last_error();
  if (::renameat(fd_.get(), a.c_str(), dest.fd(), b.c_str()) != 0) return last_error();
  return {};
}

std::error_code HeldDir::unlink(std::string_view name) const {
  if (!single_name(name)) return os_error(EINVAL);
  if (::unlinkat(fd_.get(), std::string(name).c_str(), 0) == 0 || errno == ENOENT) return {};
  return last_error();
}

std::error_code HeldDir::remove_dir(std::string_view name) const {
  if (!single_name(name)) return os_error(EINVAL);
  if (::unlinkat(fd_.get(), std::string(name).c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
  return last_error();
}

std::error_code HeldDir::remove_tree(const fs::path& rel) const {
  std::vector<std::string> parts;
  if (!split_rel(rel, parts) || parts.empty()) return os_error(EINVAL);
  HeldFailure failure;
  UniqueFd owned;
  int dir = fd_.get();
  if (parts.size() > 1) {
    owned = open_folder_below(fd_.get(), path_, parts, parts.size() - 1, 0, failure);
    if (!owned) return failure.ec == std::errc::no_such_file_or_directory ? std::error_code{} : failure.ec;
    dir = owned.get();
  }
  return remove_entry(dir, parts.back(), 0);
}

std::error_code HeldDir::chmod(unsigned mode) const {
  if (::fchmod(fd_.get(), mode) != 0) return last_error();
  return {};
}

std::error_code HeldDir::chmod_entry(const fs::path& rel, unsigned mode) const {
  auto found = stat(rel);
  if (!found) return found.error();
  const struct stat st = *found;
  if (S_ISLNK(st.st_mode)) return os_error(ELOOP);
  if (S_ISDIR(st.st_mode)) {
    auto dir = open_dir(rel);
    if (!dir) return dir.error().ec;
    return dir->chmod(mode);
  }
  auto fd = open_file(rel, FileAccess::Read);
  if (!fd) return fd.error().ec;
  struct stat now {};
  if (::fstat(fd->get(), &now) != 0) return last_error();
  if (now.st_nlink > 1) return os_error(EMLINK);
  if (::fchmod(fd->get(), mode) != 0) return last_error();
  return {};
}

std::error_code HeldDir::sync() const {
  if (::fsync(fd_.get()) != 0) return last_error();
  return {};
}

Result<std::vector<HeldEntry>, std::error_code> HeldDir::list(std::size_t max_entries) const {
  // A descriptor of its own: the reading position is not shared with the held one. Read in
  // blocks straight from the system, with no stream to allocate.
  UniqueFd fd(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(last_error());
  std::vector<HeldEntry> out;
  alignas(dirent64) char buf[16384];
  for (;;) {
    const ssize_t n = ::getdents64(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(last_error());
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buf + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (out.size() >= max_entries) return fail(os_error(EFBIG));
      out.push_back({std::string(name), entry->d_type});
    }
  }
  return out;
}

AtomicWriteFailure HeldDir::write_atomic(std::string_view name, std::string_view bytes, unsigned mode) const {
  if (!single_name(name)) return {os_error(EINVAL), path_of(std::string(name))};
  const std::string target(name);
  std::string tmp_name;
  auto tmp = create_temp_in(fd_.get(), target, mode, tmp_name);
  // Creating a file fails for a reason of the folder's (access, space, a read-only disk).
  if (!tmp) return {tmp.error(), path_};
  UniqueFd out = std::move(tmp).value();
  std::error_code ec = write_all_synced(out.get(), bytes);
  if (const int closed = out.close(); closed != 0 && !ec) ec = os_error(closed);
  if (ec) {
    ::unlinkat(fd_.get(), tmp_name.c_str(), 0);
    return {ec, path_of(tmp_name)};
  }
  // The rename replaces whatever has the name (a file, a link) and changes nothing it pointed to.
  if (::renameat(fd_.get(), tmp_name.c_str(), fd_.get(), target.c_str()) != 0) {
    ec = last_error();
    ::unlinkat(fd_.get(), tmp_name.c_str(), 0);
    return {ec, path_of(target)};
  }
  // The rename is only durable once the folder entry is on disk.
  (void)sync();
  return {};
}

std::error_code HeldDir::create_exclusive(std::string_view name, std::string_view bytes,
                                          unsigned mode) const {
  if (!single_name(name)) return os_error(EINVAL);
  const std::string target(name);
  std::error_code ec;
  UniqueFd fd(::openat(fd_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (fd) {
    if (::fchmod(fd.get(), mode) != 0) ec = last_error();
    if (!ec) ec = write_all_synced(fd.get(), bytes);
    if (!ec) {
      // Through /proc, which needs no privilege (a link by descriptor alone does).
      const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
      if (::linkat(AT_FDCWD, self.c_str(), fd_.get(), target.c_str(), AT_SYMLINK_FOLLOW) != 0)
        ec = last_error();
    }
    fd.reset();
    // The folder was there for the open, so "no such file" means no /proc: take the other way.
    if (ec != std::errc::no_such_file_or_directory) {
      if (!ec) (void)sync();
      return ec;
    }
    ec.clear();
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return last_error();
  }
  // A file system without unnamed files: a temporary file of our own, linked, then removed.
  std::string tmp_name;
  auto tmp = create_temp_in(fd_.get(), target, mode, tmp_name);
  if (!tmp) return tmp.error();
  UniqueFd out = std::move(tmp).value();
  ec = write_all_synced(out.get(), bytes);
  if (const int closed = out.close(); closed != 0 && !ec) ec = os_error(closed);
  if (!ec && ::linkat(fd_.get(), tmp_name.c_str(), fd_.get(), target.c_str(), 0) != 0) ec = last_error();
  ::unlinkat(fd_.get(), tmp_name.c_str(), 0);
  if (!ec) (void)sync();
  return ec;
}

}  // namespace qrb::platform
