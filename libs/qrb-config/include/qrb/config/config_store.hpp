#pragma once
// The handle on the home folder through which every profile file is read and written.
// It keeps nothing in memory: each operation reads, changes and rewrites its file.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/store_error.hpp"

namespace qrb::config {

namespace fs = std::filesystem;

struct GlobalConfig;
struct InstanceConfig;
class SecretStore;

// Builds the full text of an instance's core.toml from the profile, the clear secret and a
// time stamp; the instance runtime provides it, the store only writes what it returns.
using CoreDocBuilder = std::function<StoreResult<std::string>(
    const InstanceConfig& config, std::string_view secret, std::string_view timestamp)>;

// QUORBEL_HOME_OVERRIDE, then USERPROFILE, then HOME (first set and non-empty), joined with ".quorbel".
StoreResult<fs::path> resolve_home_dir();

// The text itself when it is 1–64 ASCII letters, digits, "-" or "_".
StoreResult<std::string_view> is_safe_path_component(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string utc_timestamp();
std::string utc_timestamp_at(std::int64_t unix_seconds);

// Writes `bytes` to `target` through `<target stem>.tmp` and a rename over the target.
StoreResult<void> write_atomic(const fs::path& target, std::string_view bytes,
                               unsigned mode = 0644);

class ConfigStore {
 public:
  explicit ConfigStore(fs::path home) : home_(std::move(home)) {}

  const fs::path& home() const { return home_; }

  StoreResult<void> ensure_layout() const;

  fs::path instances_dir() const;
  fs::path instance_dir(std::string_view id) const;
  fs::path instance_file(std::string_view id) const;
  fs::path instance_logs_dir(std::string_view id) const;
  fs::path core_file(std::string_view id) const;
  fs::path kernels_dir() const;
  fs::path kernel_dir(std::string_view name) const;
  fs::path runtime_dir() const;
  fs::path ports_file() const;
  fs::path secrets_dir() const;
  fs::path book_file(std::string_view file_name) const;

  // Writes the instance's core.toml (read-only afterwards) and returns its path.
  StoreResult<fs::path> write_core_config(const InstanceConfig& config, std::string_view secret,
                                          const CoreDocBuilder& build_core_doc) const;

  // ---- global settings ----
  StoreResult<GlobalConfig> load_global() const;
  StoreResult<void> save_global(const GlobalConfig& config) const;

  // ---- instances ----
  // (instance profile operations are declared here)
  // ---- end instances ----

  // ---- books ----
  // (server, network, member, service and access-rule book operations are declared here)
  // ---- end books ----

 private:
  fs::path home_;
};

}  // namespace qrb::config
