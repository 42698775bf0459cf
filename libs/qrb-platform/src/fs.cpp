#include "qrb/platform/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "qrb/platform/hex.hpp"
#include "qrb/platform/random.hpp"

namespace qrb::platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code fsync_dir(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code ec;
  if (::fsync(fd) != 0) ec = last_error();
  ::close(fd);
  return ec;
}
}  // namespace

std::error_code create_temp_beside(const fs::path& target, unsigned mode, TempFile& out) {
  const fs::path dir = target.parent_path();
  int err = EEXIST;
  // A clash with another writer's name is astronomically rare; a few tries cover it.
  for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
    std::uint8_t salt[8];
    random_bytes(salt);
    fs::path path =
        dir / (target.filename().string() + "." + to_hex(std::span<const std::uint8_t>(salt)) + ".tmp");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      // The umask may have narrowed the mode the file was created with.
      if (::fchmod(fd, mode) != 0) {
        std::error_code ec = last_error();
        ::close(fd);
        ::unlink(path.c_str());
        return ec;
      }
      out = {fd, std::move(path)};
      return {};
    }
    err = errno;
  }
  return {err, std::generic_category()};
}

bool is_atomic_temp_name(std::string_view name) {
  constexpr std::size_t kSaltDigits = 16;
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.ends_with(kSuffix) || name.size() < 1 + 1 + kSaltDigits + kSuffix.size()) return false;
  name.remove_suffix(kSuffix.size());
  const std::string_view salt = name.substr(name.size() - kSaltDigits);
  for (char c : salt)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  name.remove_suffix(kSaltDigits);
  return name.size() >= 2 && name.back() == '.';
}

std::error_code write_all_synced(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return last_error();
  return {};
}

AtomicWriteFailure write_file_atomic(const fs::path& target, std::string_view bytes, unsigned mode) {
  TempFile tmp;
  // Creating a file fails for a reason of the folder's (access, space, a read-only disk).
  if (auto ec = create_temp_beside(target, mode, tmp)) return {ec, target.parent_path()};
  std::error_code ec = write_all_synced(tmp.fd, bytes);
  if (::close(tmp.fd) != 0 && !ec) ec = last_error();
  if (!ec && ::rename(tmp.path.c_str(), target.c_str()) != 0) {
    ec = last_error();
    ::unlink(tmp.path.c_str());
    return {ec, target};
  }
  if (ec) {
    ::unlink(tmp.path.c_str());
    return {ec, tmp.path};
  }
  // The rename is only durable once the folder entry is on disk.
  (void)fsync_dir(target.parent_path());
  return {};
}

std::error_code create_file_exclusive(const fs::path& path, std::string_view bytes, unsigned mode) {
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    std::error_code ec;
    if (::fchmod(fd, mode) != 0) ec = last_error();
    if (!ec) ec = write_all_synced(fd, bytes);
    if (!ec) {
      // Through /proc, which needs no privilege (a link by descriptor alone does).
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) ec = last_error();
    }
    ::close(fd);
    // The folder was there for the open, so "no such file" means no /proc: take the other way.
    if (ec != std::errc::no_such_file_or_directory) {
      if (!ec) (void)fsync_dir(dir);
      return ec;
    }
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return last_error();
  }
  // A file system without unnamed files: a temporary file of our own, linked, then removed.
  TempFile tmp;
  if (auto ec = create_temp_beside(path, mode, tmp)) return ec;
  std::error_code ec = write_all_synced(tmp.fd, bytes);
  if (::close(tmp.fd) != 0 && !ec) ec = last_error();
  if (!ec && ::link(tmp.path.c_str(), path.c_str()) != 0) ec = last_error();
  ::unlink(tmp.path.c_str());
  if (!ec) (void)fsync_dir(dir);
  return ec;
}

bool is_readonly(const fs::path& path, std::error_code& ec) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    ec = last_error();
    return false;
  }
  ec.clear();
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::error_code set_readonly(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  mode_t m = st.st_mode & 07777 & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  if (::chmod(path.c_str(), m) != 0) return last_error();
  return {};
}

std::error_code clear_readonly(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  mode_t m = (st.st_mode & 07777) | S_IWUSR;
  if (::chmod(path.c_str(), m) != 0) return last_error();
  return {};
}

std::error_code make_private_dir(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return ec;
  if (::chmod(path.c_str(), kPrivateDirMode) != 0) return last_error();
  return {};
}

namespace {
// Reads the open `fd` to its end, chunk by chunk; past `max_bytes` the read stops with EFBIG.
void read_chunks_fd(int fd, std::size_t max_bytes, const std::function<void(std::string_view)>& sink,
                    std::error_code& ec) {
  char buf[1 << 16];
  std::size_t total = 0;
  while (!ec) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      break;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
    if (total > max_bytes) {
      ec = std::make_error_code(std::errc::file_too_large);
      break;
    }
    sink(std::string_view(buf, static_cast<size_t>(n)));
  }
}

void read_chunks_opened(const fs::path& path, int flags, std::size_t max_bytes,
                        const std::function<void(std::string_view)>& sink, std::error_code& ec) {
  ec.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) {
    ec = last_error();
    return;
  }
  read_chunks_fd(fd, max_bytes, sink, ec);
  ::close(fd);
}
}  // namespace

void read_file_chunks(const fs::path& path, const std::function<void(std::string_view)>& sink,
                      std::error_code& ec) {
  read_chunks_opened(path, 0, SIZE_MAX, sink, ec);
}

bool restrict_to_owner(int fd, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = last_error();
    return false;
  }
  if ((st.st_mode & 077) == 0) return false;
  if (::fchmod(fd, st.st_mode & 07700) != 0) {
    ec = last_error();
    return false;
  }
  return true;
}

void report_narrowed_mode(const fs::path& path) {
  std::fprintf(stderr, "[quorbel] %s 的权限允许组或其他用户访问，已收紧为仅所有者可读写\n",
               display_path(path).c_str());
}

std::string read_owner_only_file(const fs::path& path, std::size_t max_bytes, std::error_code& ec) {
  ec.clear();
  // Without waiting: a pipe planted in the file's place must not hold the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ec = last_error();
    return {};
  }
  struct stat st {};
  std::string out;
  if (::fstat(fd, &st) != 0) {
    ec = last_error();
  } else if (S_ISDIR(st.st_mode)) {
    ec = std::make_error_code(std::errc::is_a_directory);
  } else if (!S_ISREG(st.st_mode)) {
    // A pipe or a device would hold the reader for ever.
    ec = std::make_error_code(std::errc::invalid_argument);
  } else {
    // A mode that cannot be changed (a file of another user's) does not stop the read.
    std::error_code mode_ec;
    if (restrict_to_owner(fd, mode_ec)) report_narrowed_mode(path);
  }
  if (!ec)
    read_chunks_fd(
        fd, max_bytes, [&](std::string_view chunk) { out.append(chunk); }, ec);
  ::close(fd);
  if (ec) out.clear();
  return out;
}

std::string read_file(const fs::path& path, std::error_code& ec) {
  std::string out;
  read_file_chunks(
      path, [&](std::string_view chunk) { out.append(chunk); }, ec);
  if (ec) out.clear();
  return out;
}

std::string read_file_no_link(const fs::path& path, std::error_code& ec) {
  std::string out;
  // Without waiting: a pipe planted in the file's place must not hold the reader.
  read_chunks_opened(
      path, O_NOFOLLOW | O_NONBLOCK, kHomeFileMaxBytes, [&](std::string_view chunk) { out.append(chunk); },
      ec);
  if (ec) out.clear();
  return out;
}

std::string error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string display_path(const fs::path& path) { return lossy_utf8(path.native()); }

}  // namespace qrb::platform
