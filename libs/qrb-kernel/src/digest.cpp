#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "qrb/config/text.hpp"
#include "qrb/kernel/install.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/hex.hpp"

namespace qrb::kernel {

KernelResult<std::string> fd_sha256(int fd, const fs::path& shown) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> buf(1 << 16);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buf.data(), buf.size(), at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(KernelError::io(shown, std::error_code(errno, std::generic_category())));
    }
    if (got == 0) break;
    crypto_hash_sha256_update(&state, buf.data(), static_cast<std::size_t>(got));
    at += got;
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  return platform::to_hex(std::span<const std::uint8_t>(digest));
}

KernelResult<std::string> file_sha256(const fs::path& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(KernelError::io(path, std::error_code(errno, std::generic_category())));
  return fd_sha256(fd.get(), path);
}

KernelResult<std::string> file_sha256(const platform::HeldDir& dir, std::string_view name) {
  auto fd = dir.open_file(name);
  if (!fd) return fail(KernelError::io(fd.error().where, fd.error().ec));
  return fd_sha256(fd->get(), dir.path_of(name));
}

bool digest_eq(std::string_view a, std::string_view b) {
  a = config::trim_unicode(a);
  b = config::trim_unicode(b);
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace qrb::kernel
