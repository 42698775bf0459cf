/*
 * Encrypts and decrypts small secrets with libsodium's secretbox under a key kept in a file of the
 * user's. A protected blob is a version byte, a nonce, then the authentication tag and the
 * ciphertext. Protecting makes the key file on first use, while unprotecting only reads it. Both
 * load the key afresh on each call into a holder that wipes it on return, and report failure as
 * text with a fixed prefix.
 */
#include "qrb/platform/secret_protector.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "qrb/platform/env.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::platform {

namespace {

constexpr std::string_view kProtectFailed = "CryptProtectData failed: ";
constexpr std::string_view kUnprotectFailed = "CryptUnprotectData failed: ";
constexpr std::uint8_t kBlobVersion = 1;
// 1 + 24 = 25 bytes; with the 16-byte tag, a 10-byte secret gives a 51-byte blob.
constexpr std::size_t kHeader = 1 + crypto_secretbox_NONCEBYTES;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

std::string os_error(int err) { return error_text({err, std::generic_category()}); }

std::string describe(const std::filesystem::path& p, std::string_view what) {
  return std::string(what) + " " + display_path(p);
}

// Reads exactly one key; false with `why` when the file is missing (ENOENT) or unusable.
bool read_key(const std::filesystem::path& path, Key& key, int& err, std::string& why) {
  // O_NOFOLLOW refuses a link as the last part of the path; O_NONBLOCK keeps the open from hanging
  // on a FIFO, which the S_ISREG test then turns away.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    err = errno;
    why = describe(path, "cannot open key file") + ": " + os_error(err);
    return false;
  }
  // From here on err stays 0, so protect can't take an unusable key file for a missing one and go
  // on to create a key.
  err = 0;
  struct stat st {};
  bool ok =
      ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(key.size());
  if (ok) {
    std::error_code mode_ec;
    // Works on the open descriptor, so the mode changed is that of the very file being read.
    if (restrict_to_owner(fd.get(), mode_ec)) report_narrowed_mode(path);
    std::size_t got = 0;
    // A read may return fewer bytes than asked for. If the file shrank after fstat, read gives 0,
    // the loop ends and the length check below fails.
    while (got < key.size()) {
      ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ok = got == key.size();
  }
  if (!ok) why = describe(path, "key file is not a 32-byte regular file:");
  return ok;
}

// A new key is written without a name and linked into place, so a crash never leaves a
// half-written key or a stray copy, and a concurrent first use keeps the one that won.
bool create_key(const std::filesystem::path& path, std::string& why) {
  if (auto ec = make_private_dir(path.parent_path())) {
    why = describe(path.parent_path(), "cannot create key folder") + ": " + error_text(ec);
    return false;
  }
  Key fresh{};
  randombytes_buf(fresh.data(), fresh.size());
  std::error_code ec = create_file_exclusive(
      path, std::string_view(reinterpret_cast<const char*>(fresh.data()), fresh.size()), kPrivateFileMode);
  // Wiped whether or not the write succeeded; the caller gets the key by reading the file back.
  sodium_memzero(fresh.data(), fresh.size());
  // file_exists counts as success: another process made its key first, and that one must be used.
  if (ec && ec != std::errc::file_exists) {
    why = describe(path, "cannot write key file") + ": " + error_text(ec);
    return false;
  }
  return true;
}

bool sodium_ready() {
  // Unlike a failed start in the random byte code, this one is reported to the caller as an error.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::optional<std::filesystem::path> SecretProtector::default_key_file() {
  // The base directory specification ignores relative values.
  std::filesystem::path base;
  if (auto xdg = env_var("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    base = *xdg;
  else if (auto home = env_var("HOME"); home && !home->empty())
    base = std::filesystem::path(*home) / ".local/share";
  else
    return std::nullopt;
  // With only HOME=/home/u set, this gives /home/u/.local/share/quorbel/secret.key.
  return base / "quorbel" / "secret.key";
}

SecretProtector SecretProtector::for_current_user() {
  // Having no location becomes an empty path, which protect and unprotect report as an error when
  // called.
  return SecretProtector(default_key_file().value_or(std::filesystem::path{}));
}

Result<std::string, std::string> SecretProtector::protect(std::string_view plain) const {
  auto failed = [](std::string why) { return fail(std::string(kProtectFailed) + why); };
  if (!sodium_ready()) return failed("the crypto library could not be initialised");
  if (key_file_.empty()) return failed("no location for the key file (HOME is not set)");
  KeyHolder k;
  int err = 0;
  std::string why;
  if (!read_key(key_file_, k.key, err, why)) {
    // Only a missing file leads to a new key. Replacing one that is merely unreadable or malformed
    // would leave earlier blobs impossible to open.
    if (err != ENOENT) return failed(why);
    // The second read picks up whichever key ended up in the file, so two first uses at once
    // encrypt under the same key.
    if (!create_key(key_file_, why) || !read_key(key_file_, k.key, err, why)) return failed(why);
  }
  std::string blob(kHeader + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  out[0] = kBlobVersion;
  // A nonce must not repeat under one key; 24 random bytes make that practically impossible. It
  // isn't secret, so it travels in the blob.
  randombytes_buf(out + 1, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + kHeader, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        out + 1, k.key.data());
  return blob;
}

Result<std::string, std::string> SecretProtector::unprotect(std::string_view blob) const {
  auto failed = [](std::string why) { return fail(std::string(kUnprotectFailed) + why); };
  if (!sodium_ready()) return failed("the crypto library could not be initialised");
  if (blob.empty()) return failed("the protected data is empty");
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  // Reading the first byte relies on the empty check above.
  if (in[0] != kBlobVersion) return failed("unknown format version " + std::to_string(in[0]));
  // The shortest blob accepted is 25 + 16 = 41 bytes, which holds an empty secret. Anything less
  // would make the size subtraction below wrap around.
  if (blob.size() < kHeader + crypto_secretbox_MACBYTES) return failed("the protected data is truncated");
  if (key_file_.empty()) return failed("no location for the key file (HOME is not set)");
  KeyHolder k;
  int err = 0;
  std::string why;
  // A missing key is never made here: a fresh key could not open anything.
  if (!read_key(key_file_, k.key, err, why)) return failed(why);
  std::string plain(blob.size() - kHeader - crypto_secretbox_MACBYTES, '\0');
  // Checks the tag as well as decrypting. A wrong key and a changed blob fail in the same way, so
  // the message names both.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + kHeader,
                                 blob.size() - kHeader, in + 1, k.key.data()) != 0) {
    sodium_memzero(plain.data(), plain.size());
    return failed("the data was protected with another key or has been altered");
  }
  return plain;
}

}  // namespace qrb::platform
