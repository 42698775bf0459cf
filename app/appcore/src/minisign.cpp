/*
 * Reads minisign public keys and signatures and checks data against them with libsodium. Both file
 * parsers split their text with the same line helper, decode the base64 lines strictly and copy
 * fixed byte ranges out of the result. What they return goes to verify_minisign, which compares
 * key ids, then checks the signature over the data, then the global signature over the trusted
 * comment. Until that last step has passed, a parsed trusted comment is just text.
 */
#include "qrb/appcore/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace qrb::appcore {
namespace {

// The views point into text, so its buffer must outlive them. Blank lines are dropped, with or
// without a carriage return: "a\r\n\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool sodium_ready() {
  // sodium_init returns 1 when the library was already set up, so only a negative value is a
  // failure. The first result is kept for the rest of the run.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

bool decode_base64(std::string_view text, std::string& out) {
  out.assign(text.size(), '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success. Without the comparison of end, text with trailing junk would pass as its valid start.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return false;
  out.resize(len);
  return true;
}

Result<MinisignKey, std::string> parse_minisign_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:"))
    return fail(std::string("public key: expected a comment line and a key line"));
  std::string raw;
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key.
  if (!decode_base64(lines[1], raw) || raw.size() != 42 || raw.substr(0, 2) != "Ed")
    return fail(std::string("public key: not an Ed25519 minisign key"));
  MinisignKey k;
  std::copy_n(raw.begin() + 2, 8, k.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, k.public_key.begin());
  return k;
}

// The argument is a whole key file in base64, so its key line is decoded a second time by
// parse_minisign_key.
Result<MinisignKey, std::string> parse_minisign_key_b64(std::string_view b64) {
  std::string text;
  if (!decode_base64(b64, text)) return fail(std::string("public key: not base64"));
  return parse_minisign_key(text);
}

Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted))
    return fail(std::string("signature: expected four lines with a trusted comment"));
  std::string raw, global;
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!decode_base64(lines[1], raw) || raw.size() != 74)
    return fail(std::string("signature: malformed signature line"));
  MinisignSignature s;
  // The two marks differ only in case: "ED" signs a hash of the data, "Ed" the data itself.
  if (raw.substr(0, 2) == "ED")
    s.prehashed = true;
  else if (raw.substr(0, 2) != "Ed")
    return fail(std::string("signature: unknown algorithm"));
  std::copy_n(raw.begin() + 2, 8, s.key_id.begin());
  std::copy_n(raw.begin() + 10, 64, s.signature.begin());
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (!decode_base64(lines[3], global) || global.size() != 64)
    return fail(std::string("signature: malformed global signature"));
  std::copy_n(global.begin(), 64, s.global_signature.begin());
  return s;
}

Result<void, std::string> verify_minisign(const MinisignKey& key, const MinisignSignature& sig,
                                          std::string_view data) {
  if (!sodium_ready()) return fail(std::string("signature: libsodium unavailable"));
  if (sig.key_id != key.key_id) return fail(std::string("signature: made with another key"));
  std::string signed_bytes;
  if (sig.prehashed) {
    unsigned char h[crypto_generichash_BYTES_MAX];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    signed_bytes.assign(reinterpret_cast<const char*>(h), sizeof h);
  } else {
    signed_bytes = std::string(data);
  }
  if (crypto_sign_verify_detached(sig.signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                                  signed_bytes.size(), key.public_key.data()) != 0)
    return fail(std::string("signature: does not match the data"));
  // The global signature covers the 64 signature bytes followed by the comment without its
  // "trusted comment: " prefix, which the parser cut off. Keeping the prefix would make every
  // check fail.
  std::string global_msg(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global_msg += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_msg.data()),
                                  global_msg.size(), key.public_key.data()) != 0)
    return fail(std::string("signature: trusted comment was altered"));
  return {};
}

}  // namespace qrb::appcore
