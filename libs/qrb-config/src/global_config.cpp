#include "qrb/config/global_config.hpp"

#include "qrb/config/book.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/config/text.hpp"
#include "qrb/config/toml_codec.hpp"

namespace qrb::config {

namespace {
constexpr std::string_view kGlobalFile = "global.qrb.toml";
}

StoreResult<void> validate_global_config(const GlobalConfig& c) {
  QRB_TRY(check_schema_version(c.schema_version));
  if (is_blank(c.default_kernel_version))
    return fail(StoreError::invalid_field("default_kernel_version", "must not be empty"));
  if (c.log_retain_days == 0) return fail(StoreError::invalid_field("log_retain_days", "must be >= 1"));
  return {};
}

StoreResult<GlobalConfig> ConfigStore::load_global() const {
  QRB_TRY(ensure_layout());
  fs::path path = book_file(kGlobalFile);
  QRB_ASSIGN(std::optional<std::string> text, read_home_text(path));
  if (!text) {
    GlobalConfig defaults = GlobalConfig::defaults();
    QRB_TRY(save_global(defaults));
    return defaults;
  }
  QRB_ASSIGN(GlobalConfig config, parse_record<GlobalConfig>(*text, path));
  QRB_TRY(validate_global_config(config));
  return config;
}

StoreResult<void> ConfigStore::save_global(const GlobalConfig& config) const {
  QRB_TRY(validate_global_config(config));
  return write_home_file(book_file(kGlobalFile), record_to_toml_text(config));
}

}  // namespace qrb::config
