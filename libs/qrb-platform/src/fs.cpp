#include "qrb/platform/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/hex.hpp"
#include "qrb/platform/no_follow.hpp"
#include "qrb/platform/random.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
std::error_code os_error(int err) { return {err, std::generic_category()}; }

}  // namespace

std::string atomic_temp_name(std::string_view target_name) {
  std::uint8_t salt[8];
  random_bytes(salt);
  return std::string(target_name) + "." + to_hex(std::span<const std::uint8_t>(salt)) + ".tmp";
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

namespace {
AtomicWriteFailure write_atomic_in(const fs::path& target, std::string_view bytes, unsigned mode,
                                   const fs::path& beneath, unsigned create_mode) {
  if (!target.has_filename()) return {os_error(EISDIR), target};
  const fs::path dir_path = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // Every step after this works in the folder that was opened and checked, by name within it.
  auto dir = HeldDir::open(dir_path, beneath.empty() ? dir_path : beneath, create_mode);
  if (!dir) return {dir.error().ec, dir.error().where};
  HeldDir held(UniqueFd(dir->release_fd()), target.parent_path());
  return held.write_atomic(target.filename().string(), bytes, mode);
}

std::error_code create_exclusive_in(const fs::path& path, std::string_view bytes, unsigned mode,
                                    const fs::path& beneath) {
  if (!path.has_filename()) return os_error(EISDIR);
  const fs::path dir_path = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  auto dir = HeldDir::open(dir_path, beneath.empty() ? dir_path : beneath);
  if (!dir) return dir.error().ec;
  return dir->create_exclusive(path.filename().string(), bytes, mode);
}
}  // namespace

AtomicWriteFailure write_file_atomic(const fs::path& target, std::string_view bytes, unsigned mode) {
  return write_atomic_in(target, bytes, mode, {}, 0);
}

AtomicWriteFailure write_file_atomic(const fs::path& target, std::string_view bytes, unsigned mode,
                                     const fs::path& beneath) {
  return write_atomic_in(target, bytes, mode, beneath, 0777);
}

std::error_code create_file_exclusive(const fs::path& path, std::string_view bytes, unsigned mode) {
  return create_exclusive_in(path, bytes, mode, {});
}

std::error_code create_file_exclusive(const fs::path& path, std::string_view bytes, unsigned mode,
                                      const fs::path& beneath) {
  return create_exclusive_in(path, bytes, mode, beneath);
}

std::error_code make_private_dir(const fs::path& path, const fs::path& beneath) {
  std::error_code ec;
  fs::path where;
  UniqueFd dir = open_dir_beneath(path, beneath, ec, kPrivateDirMode, &where);
  if (!dir) return ec;
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return last_error();
  if ((st.st_mode & 07777) != kPrivateDirMode && ::fchmod(dir.get(), kPrivateDirMode) != 0)
    return last_error();
  return {};
}

std::error_code make_private_dir(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return ec;
  // The mode goes to the folder that was opened, whatever takes its name meanwhile.
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return last_error();
  if (::fchmod(dir.get(), kPrivateDirMode) != 0) return last_error();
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
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
  if (!fd) {
    ec = last_error();
    return;
  }
  read_chunks_fd(fd.get(), max_bytes, sink, ec);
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
  // A second name may lie outside the home: its file is not ours to change.
  if (st.st_nlink > 1 || !S_ISREG(st.st_mode)) {
    ec = os_error(S_ISREG(st.st_mode) ? EMLINK : EINVAL);
    return false;
  }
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

namespace {
std::string read_owner_only_opened(const fs::path& path, UniqueFd fd, std::size_t max_bytes,
                                   std::error_code& ec) {
  struct stat st {};
  std::string out;
  if (::fstat(fd.get(), &st) != 0) {
    ec = last_error();
  } else if (S_ISDIR(st.st_mode)) {
    ec = std::make_error_code(std::errc::is_a_directory);
  } else if (!S_ISREG(st.st_mode)) {
    // A pipe or a device would hold the reader for ever.
    ec = std::make_error_code(std::errc::invalid_argument);
  } else {
    // A mode that cannot be changed (a file of another user's, or one with a second name) does
    // not stop the read.
    std::error_code mode_ec;
    if (restrict_to_owner(fd.get(), mode_ec))
      report_narrowed_mode(path);
    else if (mode_ec == std::errc::too_many_links)
      std::fprintf(stderr, "[quorbel] %s 有不止一个名字，其权限不作更改\n", display_path(path).c_str());
  }
  if (!ec)
    read_chunks_fd(
        fd.get(), max_bytes, [&](std::string_view chunk) { out.append(chunk); }, ec);
  if (ec) out.clear();
  return out;
}
}  // namespace

std::string read_owner_only_file(const fs::path& path, std::size_t max_bytes, std::error_code& ec,
                                 const fs::path& beneath) {
  UniqueFd fd = open_file_beneath(path, beneath, ec);
  if (!fd) return {};
  return read_owner_only_opened(path, std::move(fd), max_bytes, ec);
}

std::string read_file(const fs::path& path, std::error_code& ec) {
  std::string out;
  read_file_chunks(
      path, [&](std::string_view chunk) { out.append(chunk); }, ec);
  if (ec) out.clear();
  return out;
}

std::string error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string display_path(const fs::path& path) { return lossy_utf8(path.native()); }

}  // namespace qrb::platform
