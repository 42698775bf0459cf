/*
 * Keeps each secret in its own file, named after its key and holding the protected bytes as hex
 * text. Storing protects, encodes and writes atomically; reading undoes this in reverse and checks
 * for UTF-8 both before decoding and after unprotecting. Each operation checks the key before a
 * path is built from it. The ConfigStore functions at the end choose which protector a store works
 * with.
 */
#include "qrb/config/secret_store.hpp"

#include <unistd.h>

#include <cerrno>

#include "qrb/config/config_store.hpp"
#include "qrb/config/text.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/hex.hpp"

namespace qrb::config {

namespace {

// The same wording SecretRef::parse uses, so a bad key reads alike wherever it is caught.
constexpr std::string_view kBadKey = "key must match [A-Za-z0-9_-]{1,64}";
// A protected network secret is a few hundred hex digits; a file far past any secret a person
// types is no file of ours.
constexpr std::size_t kMaxSecretFile = 1024 * 1024;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string, std::string> from_hex(std::string_view text) {
  std::size_t index = 0;
  for (std::size_t i = 0; i < text.size(); ++index) {
    std::size_t start = i;
    // Steps over a whole character, so the message can quote a multi-byte one undivided.
    char32_t c = next_char(text, i);
    // The range test must come first: the cast drops the high bits and would turn U+0141 into
    // 0x41, the hex digit A.
    if (c > 0x7F || hex_digit(static_cast<char>(c)) < 0)
      return fail("Invalid character `" + std::string(text.substr(start, i - start)) + "` at position " +
                  std::to_string(index));
  }
  // By now each character is one ASCII byte, so the size is the number of digits. A bad character
  // is therefore reported ahead of an odd length.
  if (text.size() % 2 != 0) return fail(std::string("Odd number of digits"));
  // Two digits make one byte: 4a gives 4 * 16 + 10 = 74.
  std::string out(text.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(hex_digit(text[2 * i]) * 16 + hex_digit(text[2 * i + 1]));
  return out;
}

// Byte offset of the first invalid UTF-8 sequence, or npos.
std::size_t first_invalid_utf8(std::string_view s) {
  auto bad = platform::find_utf8_error(s);
  return bad ? bad->index : std::string_view::npos;
}

// Keys become file names: only what is also a safe path component may pass.
bool is_safe_key(std::string_view key) { return static_cast<bool>(is_safe_path_component(key)); }

}  // namespace

std::filesystem::path DpapiSecretStore::file_of(std::string_view key) const {
  return dir_ / (std::string(key) + ".dpapi");
}

StoreResult<SecretRef> DpapiSecretStore::put(std::string_view key, std::string_view secret) const {
  if (!is_safe_key(key)) return fail(StoreError::secret_unresolved(std::string(key), std::string(kBadKey)));
  // The folder is opened from the home down: a link in its place is refused, never given our
  // mode or our secrets.
  auto dir = platform::HeldDir::open(dir_, home(), platform::kPrivateDirMode);
  if (!dir) return fail(place_error(dir.error().where, dir.error().ec));
  // A folder that was already there may have another mode. It is changed through the held folder,
  // and only when the permission bits, setuid, setgid and sticky included, differ.
  if (auto st = dir->stat_self(); !st || (st->st_mode & 07777) != platform::kPrivateDirMode)
    if (auto ec = st ? dir->chmod(platform::kPrivateDirMode) : st.error()) return fail(place_error(dir_, ec));
  // Protecting comes before the write, so a failure here leaves a secret stored earlier under this
  // key as it was.
  auto blob = protector_.protect(secret);
  if (!blob) return fail(StoreError::secret_unresolved(std::string(key), std::move(blob).error()));
  if (auto failed = dir->write_atomic(file_of(key).filename().string(), platform::to_hex(*blob),
                                      platform::kPrivateFileMode))
    return fail(place_error(failed.path, failed.ec));
  return SecretRef{SecretScheme::Dpapi, std::string(key)};
}

StoreResult<std::string> DpapiSecretStore::get(const SecretRef& ref) const {
  // Errors name the reference by its scheme and key, not by the secret.
  auto unresolved = [&](std::string reason) {
    return fail(StoreError::secret_unresolved(ref.fmt(), std::move(reason)));
  };
  if (!is_safe_key(ref.key)) return unresolved(std::string(kBadKey));
  std::error_code ec;
  std::string text = platform::read_owner_only_file(file_of(ref.key), kMaxSecretFile, ec, home());
  if (ec) return unresolved("read: " + platform::error_text(ec));
  if (first_invalid_utf8(text) != std::string_view::npos)
    return unresolved("read: stream did not contain valid UTF-8");
  // Trimming lets a file with a trailing newline still decode, where from_hex alone would refuse
  // it.
  auto blob = from_hex(trim_unicode(text));
  if (!blob) return unresolved("decode: " + blob.error());
  auto plain = protector_.unprotect(*blob);
  if (!plain) return unresolved(std::move(plain).error());
  // Unprotecting yields raw bytes; callers get them only as valid UTF-8, otherwise the offset of
  // the first bad sequence.
  if (auto at = first_invalid_utf8(*plain); at != std::string_view::npos)
    return unresolved("utf8: invalid utf-8 sequence at byte " + std::to_string(at));
  return std::move(plain).value();
}

StoreResult<void> DpapiSecretStore::remove(const SecretRef& ref) const {
  if (!is_safe_key(ref.key)) return fail(StoreError::secret_unresolved(ref.fmt(), std::string(kBadKey)));
  fs::path file = file_of(ref.key);
  auto dir = platform::HeldDir::open(dir_, home());
  if (!dir) {
    const auto& f = dir.error();
    // Without the folder there is no secret to remove, so this counts as success; other failures
    // to open it are reported.
    return f.ec == std::errc::no_such_file_or_directory ? StoreResult<void>{}
                                                        : fail(place_error(f.where, f.ec));
  }
  if (auto ec = dir->unlink(file.filename().string())) return fail(StoreError::io(file, ec));
  return {};
}

std::unique_ptr<SecretStore> ConfigStore::secret_store() const {
  return std::make_unique<DpapiSecretStore>(secrets_dir(), platform::SecretProtector::for_current_user());
}

// Uses the given key file in place of the current user's protector; the folder is the same, so
// both kinds of store see the same files.
std::unique_ptr<SecretStore> ConfigStore::secret_store(fs::path key_file) const {
  return std::make_unique<DpapiSecretStore>(secrets_dir(), platform::SecretProtector(std::move(key_file)));
}

}  // namespace qrb::config
