#include <sodium.h>

#include "qrb/config/text.hpp"
#include "qrb/kernel/install.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/hex.hpp"

namespace qrb::kernel {

KernelResult<std::string> file_sha256(const fs::path& path) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::error_code ec;
  platform::read_file_chunks(
      path,
      [&](std::string_view chunk) {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
      },
      ec);
  if (ec) return fail(KernelError::io(path, ec));
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  return platform::to_hex(std::span<const std::uint8_t>(digest));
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
