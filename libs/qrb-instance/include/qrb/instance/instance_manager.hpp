#pragma once
// The runtime state of all instances: running kernels, last statuses, pending restarts and
// what the control plane last reported. Used only under the backend lock; no lock of its own.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qrb/config/config_store.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/config/secret_store.hpp"
#include "qrb/instance/instance_status.hpp"
#include "qrb/instance/kernel_stamp.hpp"
#include "qrb/instance/manager_error.hpp"
#include "qrb/instance/port_book.hpp"
#include "qrb/kernel/kernel_store.hpp"
#include "qrb/process/kernel_launch.hpp"
#include "qrb/process/spawner.hpp"
#include "qrb/rpc/client.hpp"
#include "qrb/rpc/records.hpp"

namespace qrb::instance {

using process::KernelProcess;

// What the views and the status computation see of a live kernel.
struct ProcessInfo {
  std::uint32_t pid = 0;
  std::uint16_t rpc_port = 0;
  std::string log_path;
  bool job_attached = false;
  friend bool operator==(const ProcessInfo&, const ProcessInfo&) = default;
};

struct RestartRecord {
  std::int64_t last_event_at = 0;      // monotonic ms of the last start or unexpected exit
  std::optional<std::int64_t> due_at;  // monotonic ms of the pending restart
  std::uint32_t attempts = 0;
};

template <class V>
using IdMap = std::map<std::string, V, std::less<>>;

// What sampling a kernel this run started needs, kept from its profile and its kernel's manifest
// when it starts: a running instance's profile cannot be updated and its kernel is fixed, so a
// pass reads neither. Every start (a restart's and a crash restart's too) makes a new one.
struct RunRecord {
  std::uint64_t run = 0;  // the run_serial() of the run it describes
  rpc::RpcContext rpc;    // the control tool and the kernel's RPC port
  std::string name;
  config::InstanceKind kind = config::InstanceKind::Relay;
  std::string kernel_version;  // as the profile writes it
};

// A kernel of an earlier run, found running through its stamp, watched as one of this run's: what
// telling its end and sampling it need, read once from its profile (and its kernel's manifest)
// when it is found.
struct AdoptedKernel {
  KernelStamp stamp;
  std::uint16_t rpc_port = 0;
  std::string log_path;
  RunRecord record;
  bool control_known = false;  // the kernel's version is installed: record.rpc reaches it
};

struct ManagerOptions {
  // Tests hand in a secret store with a key file of their own, and fake bind tests.
  std::unique_ptr<config::SecretStore> secrets;
  PortProbe port_probe = PortProbe::system();
};

class InstanceManager {
 public:
  // Lays out the home folder, loads the port book and takes the secret store.
  static Result<std::unique_ptr<InstanceManager>, ManagerError> create(config::ConfigStore store,
                                                                       ManagerOptions options = {});
  InstanceManager(const InstanceManager&) = delete;
  InstanceManager& operator=(const InstanceManager&) = delete;
  ~InstanceManager();

  const config::ConfigStore& store() const { return store_; }
  const kernel::KernelStore& kernels() const { return kernels_; }
  PortAllocator& ports() { return ports_; }
  const config::SecretStore& secrets() const { return *secrets_; }
  process::Spawner& spawner() { return *spawner_; }
  IdMap<KernelProcess>& processes() { return processes_; }
  IdMap<InstanceStatus>& statuses() { return statuses_; }
  IdMap<IdMap<rpc::PeerRow>>& peer_cache() { return peer_cache_; }
  IdMap<std::int64_t>& full_refresh_at() { return full_refresh_at_; }
  IdMap<RestartRecord>& restarts() { return restarts_; }

  // True when secrets are protected by the operating system, not only by a key file.
  bool secret_strength_probe() const { return !secrets_->is_weak(); }

  Result<config::InstanceConfig, ManagerError> load_instance_config(std::string_view id) const;
  Result<std::vector<config::InstanceConfig>, ManagerError> load_instance_configs() const;

  // A kernel this program started, else one of an earlier run known by its recorded pid.
  std::optional<ProcessInfo> process_info(std::string_view id);
  bool is_running(std::string_view id);
  // The same, from a profile the caller already read (its recorded pid), so a command reads
  // each profile once.
  std::optional<ProcessInfo> process_info(const config::InstanceConfig& config);
  bool is_running(const config::InstanceConfig& config);
  // These two read only the profiles of kernels stamped as still running.
  std::vector<std::string> running_instance_ids();
  std::vector<std::string> supervised_instance_ids();
  // The same from recorded_kernel_ids() the caller took (perhaps without the backend lock).
  std::vector<std::string> supervised_among_recorded(std::vector<std::string> recorded);
  // The same from profiles the caller read (perhaps without the backend lock, which the store
  // does not need).
  std::vector<std::string> running_instance_ids(const std::vector<config::InstanceConfig>& configs);
  std::vector<std::string> supervised_instance_ids(const std::vector<config::InstanceConfig>& configs);
  bool has_restart_record(std::string_view id) const;

  InstanceStatus compute_status(const config::InstanceConfig& config);
  // The status of a kernel this run started, from its run record alone; nothing when there is
  // no such kernel (the caller reads the profile then).
  std::optional<InstanceStatus> running_status(std::string_view id);
  Result<InstanceStatus, ManagerError> load_instance_status(std::string_view id);
  void clear_runtime_section(std::string_view id);
  std::vector<rpc::PeerRow> peer_snapshot(std::string_view id) const;
  // Drops what the control plane last reported (peer rows, full-refresh time).
  void forget_instance_caches(std::string_view id);
  // After a kernel ended, whoever noticed: its ports go back to the book and its profile
  // forgets the pid.
  void end_run(std::string_view id);
  // The status moves to starting unless it already is starting or stopping.
  static void enter_starting(InstanceStatus& status);

  // A number that changes whenever a kernel of the instance starts or ends, so work done
  // without the lock can tell whether the run it looked at is still the one there.
  std::uint64_t run_serial(std::string_view id) const;
  void next_run(std::string_view id);
  // An instance whose start or stop waits outside the lock; others leave it alone until then.
  bool in_transition(std::string_view id) const { return transitions_.count(id) != 0; }
  void begin_transition(std::string_view id, InstanceStatus shown);
  void end_transition(std::string_view id);
  Result<rpc::RpcContext, ManagerError> rpc_context(std::string_view id);
  // The record of the running kernel this run started or adopted; null once it ended or was
  // replaced.
  const RunRecord* run_record(std::string_view id) const;
  void keep_run_record(std::string_view id, RunRecord record);

  // Takes the kernel of an earlier run that the instance's stamp and profile record, and that still
  // runs as that process, into the kernels this run watches (its end is then told like the end of a
  // kernel this run started). False when there is no such kernel, or it is watched already.
  bool adopt_kernel(std::string_view id);
  // The adopted kernel of the instance, until its run ends (end_run).
  const AdoptedKernel* adopted_kernel(std::string_view id) const;
  const IdMap<AdoptedKernel>& adopted_kernels() const { return adopted_; }

 private:
  InstanceManager(config::ConfigStore store, PortAllocator ports,
                  std::unique_ptr<config::SecretStore> secrets);
  // A kernel this run started or adopted.
  std::optional<ProcessInfo> watched_process_info(std::string_view id) const;
  InstanceStatus status_with(std::string_view id, std::string_view kernel_version,
                             std::uint16_t recorded_port, std::optional<ProcessInfo> info);

  // Declared first so it is destroyed last: its thread's end kills the kernels it started.
  std::unique_ptr<process::Spawner> spawner_;
  config::ConfigStore store_;
  kernel::KernelStore kernels_;
  PortAllocator ports_;
  std::unique_ptr<config::SecretStore> secrets_;
  IdMap<KernelProcess> processes_;
  IdMap<InstanceStatus> statuses_;
  IdMap<IdMap<rpc::PeerRow>> peer_cache_;
  IdMap<std::int64_t> full_refresh_at_;
  IdMap<RestartRecord> restarts_;
  IdMap<std::uint64_t> runs_;
  IdMap<RunRecord> run_records_;
  IdMap<AdoptedKernel> adopted_;
  IdMap<InstanceStatus> transitions_;  // the status shown while the wait runs
};

// Marks the instance as in transition for its lifetime, unless an outer scope already did.
class TransitionScope {
 public:
  TransitionScope(InstanceManager& m, std::string_view id, const InstanceStatus& shown);
  ~TransitionScope();
  TransitionScope(const TransitionScope&) = delete;
  TransitionScope& operator=(const TransitionScope&) = delete;
  // What the others see while the wait runs.
  void show(const InstanceStatus& status);

 private:
  InstanceManager& m_;
  std::string id_;
  bool owner_;
};

// How the control tool of an installed kernel reaches the kernel listening on `rpc_port`.
rpc::RpcContext control_context(const kernel::InstalledKernel& kernel, std::uint16_t rpc_port);

// Pairs (i < j, in the given order) of non-relay instances whose ipv4 texts are byte-equal.
std::vector<std::pair<std::string, std::string>> subnet_conflicts(
    const std::vector<config::InstanceConfig>& configs);

}  // namespace qrb::instance
