#pragma once
// The handle on the home folder through which every profile file is read and written.
// It keeps nothing in memory: each operation reads, changes and rewrites its file.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/store_error.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::config {

namespace fs = std::filesystem;

struct GlobalConfig;
struct InstanceConfig;
class SecretStore;
struct ServerProfile;
struct ServerBook;
struct NetworkProfile;
struct MemberProfile;
struct MemberBook;
enum class ServiceKind;
struct ServiceProfile;
struct ServiceBook;
struct AclRule;
struct AclBook;

// Builds the full text of an instance's core.toml from the profile, the clear secret and a
// time stamp; the instance runtime provides it, the store only writes what it returns.
using CoreDocBuilder = std::function<StoreResult<std::string>(
    const InstanceConfig& config, std::string_view secret, std::string_view timestamp)>;

// QUORBEL_HOME_OVERRIDE, then USERPROFILE, then HOME (first set and non-empty), joined with ".quorbel".
StoreResult<fs::path> resolve_home_dir();

// The text itself when it is 1–64 ASCII letters, digits, "-" or "_".
StoreResult<std::string_view> is_safe_path_component(std::string_view text);

// The text itself when it can name one folder directly under another: 1–128 characters of
// ASCII letters, digits, ".", "-", "_" or "+", and not "." or "..". Kernel folders are named
// from version texts, which must never reach outside the store.
StoreResult<std::string_view> is_plain_folder_name(std::string_view name);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string utc_timestamp();
std::string utc_timestamp_at(std::int64_t unix_seconds);

// Writes `bytes` to `target`, a file of the home `beneath`, through a temporary file of its own and
// a rename over the target: its folders are opened from the home down without following a link
// (missing ones made), and a link or anything but a folder on the way is a NotOwnPlace error
// naming it; nothing is written then.
StoreResult<void> write_atomic(const fs::path& target, std::string_view bytes, unsigned mode,
                               const fs::path& beneath);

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
  // Refuses a name that is not a plain folder name (separators, ".", "..", control characters).
  StoreResult<fs::path> kernel_dir(std::string_view name) const;
  fs::path runtime_dir() const;
  fs::path ports_file() const;
  fs::path secrets_dir() const;
  fs::path book_file(std::string_view file_name) const;

  // write_atomic below this store's home.
  StoreResult<void> write_home_file(const fs::path& target, std::string_view bytes,
                                    unsigned mode = 0644) const {
    return write_atomic(target, bytes, mode, home_);
  }

  // The folder `dir`, at or below the home, held open from the home down without following a
  // link; with `create_mode` non-zero missing folders are made. A link or anything but a folder
  // on the way is a NotOwnPlace error naming it.
  StoreResult<platform::HeldDir> hold(const fs::path& dir, unsigned create_mode = 0) const;
  // hold, making what is missing owner-only and giving the folder that was opened mode 0700.
  StoreResult<platform::HeldDir> hold_private(const fs::path& dir) const;
  // The text of a file of the home (checked as UTF-8), or nullopt when nothing has its name. The
  // file is never read through a link, nor waited on when it is a pipe.
  StoreResult<std::optional<std::string>> read_home_text(const fs::path& file) const;

  // Writes the instance's core.toml (read-only afterwards) and returns its path.
  StoreResult<fs::path> write_core_config(const InstanceConfig& config, std::string_view secret,
                                          const CoreDocBuilder& build_core_doc) const;

  // ---- global settings ----
  StoreResult<GlobalConfig> load_global() const;
  StoreResult<void> save_global(const GlobalConfig& config) const;

  // ---- instances ----
  // An instance exists when instances/<id>/instance.qrb.toml does; ids must be safe path
  // components before any path is built from them.
  StoreResult<InstanceConfig> load_instance(std::string_view id) const;
  StoreResult<void> save_instance(const InstanceConfig& config) const;
  // Every instance that loads, sorted by name then id; broken folders drop out silently, and a
  // link in the place of a folder or profile drops out with one logged line per run.
  StoreResult<std::vector<InstanceConfig>> list_instances() const;
  // Creates instances/<id>/logs and saves the profile; refuses an existing folder.
  StoreResult<fs::path> create_instance_dir(const InstanceConfig& config) const;
  // The first step of a create: instances/<id> and its empty logs folder, refusing anything
  // already in that place. Until the profile is saved, this folder is what a crash leaves (the
  // start-up sweep clears it, with its secret); abandon_instance_dir takes it away.
  StoreResult<fs::path> begin_instance_dir(std::string_view id) const;
  void abandon_instance_dir(std::string_view id) const;
  StoreResult<void> delete_instance_dir(std::string_view id) const;
  // The network secrets under secrets/, protected with the user's key file; the second form
  // names the key file (tests keep theirs in a temporary folder).
  std::unique_ptr<SecretStore> secret_store() const;
  std::unique_ptr<SecretStore> secret_store(fs::path key_file) const;
  // ---- end instances ----

  // ---- books ----
  // Loads return the records in file order; a missing file is an empty book. Every change
  // reads, validates, changes and rewrites the whole file.
  StoreResult<std::vector<ServerProfile>> load_servers() const;
  StoreResult<ServerBook> list_servers() const;
  StoreResult<void> save_servers(ServerBook book) const;
  StoreResult<ServerProfile> add_server(std::string_view name, std::string_view addr,
                                        std::string_view note) const;
  StoreResult<ServerProfile> update_server(std::string_view id, std::string_view name, std::string_view addr,
                                           std::string_view note) const;
  StoreResult<void> remove_server(std::string_view id) const;

  StoreResult<std::vector<NetworkProfile>> load_networks() const;
  // Inserts or replaces the network of this (trimmed) name; an absent or blank cidr clears it.
  StoreResult<NetworkProfile> upsert_network(std::string_view name, std::string_view note,
                                             std::optional<std::string_view> cidr) const;

  StoreResult<std::vector<MemberProfile>> load_members() const;
  StoreResult<MemberBook> list_members() const;
  StoreResult<void> save_members(MemberBook book) const;
  StoreResult<MemberProfile> add_member(MemberProfile member) const;
  StoreResult<MemberProfile> update_member(std::string_view id, MemberProfile member) const;
  StoreResult<void> remove_member(std::string_view id) const;
  StoreResult<MemberProfile> mark_member_invited(std::string_view member_id,
                                                 std::string_view instance_id) const;

  StoreResult<std::vector<ServiceProfile>> load_services() const;
  StoreResult<ServiceBook> list_services() const;
  StoreResult<void> save_services(ServiceBook book) const;
  StoreResult<ServiceProfile> add_service(std::string_view name, ServiceKind kind,
                                          std::string_view instance_id, std::string_view host,
                                          std::uint16_t port, std::string_view username,
                                          std::string_view note) const;
  StoreResult<ServiceProfile> update_service(std::string_view id, std::string_view name, ServiceKind kind,
                                             std::string_view instance_id, std::string_view host,
                                             std::uint16_t port, std::string_view username,
                                             std::string_view note) const;
  StoreResult<void> remove_service(std::string_view id) const;
  // The first service with exactly this id; none is no error.
  StoreResult<std::optional<ServiceProfile>> find_service(std::string_view id) const;

  StoreResult<std::vector<AclRule>> load_acl() const;
  StoreResult<AclBook> list_acl_rules() const;
  StoreResult<void> save_acl(AclBook book) const;
  StoreResult<AclRule> add_acl_rule(AclRule rule) const;
  StoreResult<AclRule> update_acl_rule(std::string_view id, AclRule rule) const;
  StoreResult<void> remove_acl_rule(std::string_view id) const;
  // ---- end books ----

  // How many instance profiles this store and its copies have read from disk, for the
  // benchmarks that check each command reads each profile once.
  std::uint64_t profile_reads() const { return profile_reads_->load(); }

 private:
  // The links already reported as left out of the instance list, shared by the store's copies.
  struct SkippedLinks {
    std::mutex mu;
    std::set<std::string> seen;
  };
  void report_skipped_link(const fs::path& path) const;
  // load_instance from the instances folder already held (a list holds it across the listing).
  StoreResult<InstanceConfig> load_instance_in(const platform::HeldDir& instances, std::string_view id) const;

  fs::path home_;
  std::shared_ptr<std::atomic<std::uint64_t>> profile_reads_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<SkippedLinks> skipped_links_ = std::make_shared<SkippedLinks>();
};

}  // namespace qrb::config
