#pragma once
// Protects small secrets for the current user with a per-user key file kept outside the
// profile folder, so a copied profile carries no key. A key file is weaker than a
// logon-bound store, and the protector says so.
//
// Blob: one version byte, the nonce, then the secretbox ciphertext (MAC and message).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qrb/platform/result.hpp"

namespace qrb::platform {

class SecretProtector {
 public:
  // The key file given; tests pass one inside their own temporary folder.
  explicit SecretProtector(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

  // ${XDG_DATA_HOME:-$HOME/.local/share}/quorbel/secret.key; none when neither is usable.
  static std::optional<std::filesystem::path> default_key_file();
  // The protector on default_key_file(); without one, every call fails with its reason.
  static SecretProtector for_current_user();

  // Creates the key file (0600 in a 0700 folder) on first use. Errors are whole reason
  // texts beginning "CryptProtectData failed: ".
  Result<std::string, std::string> protect(std::string_view plain) const;
  // Never creates a key. Errors begin "CryptUnprotectData failed: ".
  Result<std::string, std::string> unprotect(std::string_view blob) const;

  bool is_weak() const { return true; }
  std::string_view strength() const { return "weak_file"; }
  const std::filesystem::path& key_file() const { return key_file_; }

 private:
  std::filesystem::path key_file_;  // empty: no usable location
};

}  // namespace qrb::platform
