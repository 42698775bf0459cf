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
  if (auto ec = platform::make_private_dir(path.parent_path(), home_))
    return fail(place_error(path.parent_path(), ec));
  QRB_TRY(write_home_file(path, text, platform::kPrivateFileMode & ~0222u));
  return path;
}

}  // namespace qrb::config
