#pragma once
// Minisign public keys and signatures, checked with libsodium's Ed25519.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qrb/platform/result.hpp"

namespace qrb::appcore {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature is over the BLAKE2b-512 of the data
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// The text of a public-key file (comment line, then the key in base64).
Result<MinisignKey, std::string> parse_minisign_key(std::string_view file_text);
// The same file text, base64-encoded once more (the form the build settings carry).
Result<MinisignKey, std::string> parse_minisign_key_b64(std::string_view b64);
// The text of a .sig file: untrusted comment, signature, trusted comment, global signature.
Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text);

// Checks the signature over `data` and over its trusted comment with `key`.
Result<void, std::string> verify_minisign(const MinisignKey& key, const MinisignSignature& sig,
                                          std::string_view data);

// Standard base64 with padding; nothing for malformed input.
bool decode_base64(std::string_view text, std::string& out);

}  // namespace qrb::appcore
