#include "qrb/config/config_store.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::config {

StoreResult<fs::path> ConfigStore::write_core_config(const InstanceConfig& config, std::string_view secret,
                                                     const CoreDocBuilder& build_core_doc) const {
  QRB_TRY(is_safe_path_component(config.id));
  fs::path path = core_file(config.id);
  std::string stamp = utc_timestamp();
  // The builder validates the profile; nothing is written when it fails.
  QRB_ASSIGN(std::string text, build_core_doc(config, secret, stamp));
  // The file carries the network secret in clear: owner-only, in an owner-only folder, and
  // read-only from the moment it has its name (no mode change afterwards, which a file put in
  // its place meanwhile would take).
  QRB_ASSIGN(platform::HeldDir dir, hold_private(path.parent_path()));
  if (auto failed = dir.write_atomic(path.filename().string(), text, platform::kPrivateFileMode & ~0222u))
    return fail(place_error(failed.path, failed.ec));
  return path;
}

}  // namespace qrb::config
