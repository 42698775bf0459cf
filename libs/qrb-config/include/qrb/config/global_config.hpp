/*
 * Keeps the settings in one plain record whose member initialisers serve as the defaults. Its
 * field declarations make no key required, so a reader that starts from a value-initialised
 * record, as read_json does, leaves the initialiser's value wherever a key is missing. A new
 * setting needs both a member and a field entry, or the codecs pass over it.
 */
#pragma once
// Application-wide settings, stored in global.qrb.toml.
#include <cstdint>
#include <optional>
#include <string>

#include "qrb/config/fields.hpp"
#include "qrb/config/store_error.hpp"

namespace qrb::config {

// The ordinal is the index into the wire names: "prerelease" is found at 1 and cast to Prerelease,
// so both lists must change together.
enum class KernelChannel { Stable, Prerelease };

struct GlobalConfig {
  std::uint32_t schema_version = 1;
  std::string default_kernel_version = "2.6.4";
  // A JSON null resets this to absent, whereas a missing key keeps "2.7.1".
  std::optional<std::string> recommended_kernel_version = "2.7.1";
  KernelChannel channel = KernelChannel::Stable;
  bool kernel_download_enabled = true;
  std::string locale = "zh-CN";
  std::string theme = "deep-space";
  bool tray_enabled = true;
  bool auto_start = false;
  bool resume_on_launch = false;
  // The JSON reader refuses -1 and 4294967296 as out of range for u32, but accepts 0.
  std::uint32_t log_retain_days = 7;

  static GlobalConfig defaults() { return GlobalConfig{}; }
  friend bool operator==(const GlobalConfig&, const GlobalConfig&) = default;
};

StoreResult<void> validate_global_config(const GlobalConfig& config);

}  // namespace qrb::config

QRB_ENUM_NAMES(qrb::config::KernelChannel, "stable", "prerelease");

// Every key may be missing and then takes its default.
QRB_FIELDS(qrb::config::GlobalConfig, field("schema_version", &GlobalConfig::schema_version, kDefaulted),
           field("default_kernel_version", &GlobalConfig::default_kernel_version, kDefaulted),
           field("recommended_kernel_version", &GlobalConfig::recommended_kernel_version, kDefaulted),
           field("channel", &GlobalConfig::channel, kDefaulted),
           field("kernel_download_enabled", &GlobalConfig::kernel_download_enabled, kDefaulted),
           field("locale", &GlobalConfig::locale, kDefaulted),
           field("theme", &GlobalConfig::theme, kDefaulted),
           field("tray_enabled", &GlobalConfig::tray_enabled, kDefaulted),
           field("auto_start", &GlobalConfig::auto_start, kDefaulted),
           field("resume_on_launch", &GlobalConfig::resume_on_launch, kDefaulted),
           field("log_retain_days", &GlobalConfig::log_retain_days, kDefaulted));
