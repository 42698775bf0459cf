#pragma once
// Network secrets live apart from the profiles: a profile holds only a reference
// `<scheme>:<key>`, the secret itself is one protected file secrets/<key>.dpapi.
#include <filesystem>
#include <string>
#include <string_view>

#include "qrb/config/fields.hpp"
#include "qrb/config/store_error.hpp"
#include "qrb/platform/secret_protector.hpp"

namespace qrb::config {

enum class SecretScheme { Dpapi, Plain };

struct SecretRef {
  SecretScheme scheme = SecretScheme::Dpapi;
  std::string key;

  // `<scheme>:<key>`; failures are SecretUnresolved carrying the whole text.
  static StoreResult<SecretRef> parse(std::string_view text);
  // The text form; validates nothing.
  std::string fmt() const;

  friend bool operator==(const SecretRef&, const SecretRef&) = default;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Whether secrets are kept without a logon-bound protection of the operating system.
  virtual bool is_weak() const = 0;
  virtual StoreResult<SecretRef> put(std::string_view key, std::string_view secret) const = 0;
  virtual StoreResult<std::string> get(const SecretRef& ref) const = 0;
  // A secret that is not there counts as removed.
  virtual StoreResult<void> remove(const SecretRef& ref) const = 0;
};

// Secrets as hex text of a protected blob, one file per key under `dir`. The name follows
// the reference scheme it serves; the protection is the per-user key of `protector`. `dir` lies in
// the home (its parent), from which every file of it is reached without following a link.
class DpapiSecretStore final : public SecretStore {
 public:
  DpapiSecretStore(std::filesystem::path dir, platform::SecretProtector protector)
      : dir_(std::move(dir)), protector_(std::move(protector)) {}

  bool is_weak() const override { return protector_.is_weak(); }
  StoreResult<SecretRef> put(std::string_view key, std::string_view secret) const override;
  StoreResult<std::string> get(const SecretRef& ref) const override;
  StoreResult<void> remove(const SecretRef& ref) const override;

  std::filesystem::path file_of(std::string_view key) const;

 private:
  std::filesystem::path home() const { return dir_.parent_path(); }

  std::filesystem::path dir_;
  platform::SecretProtector protector_;
};

}  // namespace qrb::config

QRB_ENUM_NAMES(qrb::config::SecretScheme, "dpapi", "plain");
