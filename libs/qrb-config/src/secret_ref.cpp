#include "qrb/config/config_store.hpp"
#include "qrb/config/secret_store.hpp"

namespace qrb::config {

StoreResult<SecretRef> SecretRef::parse(std::string_view text) {
  auto refuse = [&](std::string reason) {
    return fail(StoreError::secret_unresolved(std::string(text), std::move(reason)));
  };
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return refuse("expected `<scheme>:<key>`");
  std::string_view key = text.substr(colon + 1);
  // The key names a file, so it is exactly what a safe path component may be.
  if (!is_safe_path_component(key)) return refuse("key must match [A-Za-z0-9_-]{1,64}");
  std::string_view scheme = text.substr(0, colon);
  auto parsed = from_wire<SecretScheme>(scheme);
  if (!parsed) return refuse("unknown scheme `" + std::string(scheme) + "`");
  return SecretRef{*parsed, std::string(key)};
}

std::string SecretRef::fmt() const { return std::string(wire_name(scheme)) + ":" + key; }

}  // namespace qrb::config
