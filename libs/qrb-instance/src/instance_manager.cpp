#include "qrb/instance/instance_manager.hpp"

#include <algorithm>

#include "qrb/instance/kernel_stamp.hpp"
#include "qrb/kernel/version.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/process/process_control.hpp"

namespace qrb::instance {

using config::InstanceConfig;

InstanceManager::InstanceManager(config::ConfigStore store, PortAllocator ports,
                                 std::unique_ptr<config::SecretStore> secrets)
    : spawner_(std::make_unique<process::Spawner>()),
      store_(std::move(store)),
      kernels_(store_.kernels_dir()),
      ports_(std::move(ports)),
      secrets_(std::move(secrets)) {}

InstanceManager::~InstanceManager() = default;

Result<std::unique_ptr<InstanceManager>, ManagerError> InstanceManager::create(config::ConfigStore store,
                                                                               ManagerOptions options) {
  if (auto laid = store.ensure_layout(); !laid) return fail(ManagerError::store(laid.error()));
  auto ports = PortAllocator::load(store.ports_file(), std::move(options.port_probe));
  if (!ports) return fail(ManagerError::instance(std::move(ports).error()));
  auto secrets = options.secrets ? std::move(options.secrets) : store.secret_store();
  return std::unique_ptr<InstanceManager>(
      new InstanceManager(std::move(store), std::move(ports).value(), std::move(secrets)));
}

Result<InstanceConfig, ManagerError> InstanceManager::load_instance_config(std::string_view id) const {
  auto c = store_.load_instance(id);
  if (!c) return fail(ManagerError::store(std::move(c).error()));
  return std::move(c).value();
}

Result<std::vector<InstanceConfig>, ManagerError> InstanceManager::load_instance_configs() const {
  auto list = store_.list_instances();
  if (!list) return fail(ManagerError::store(std::move(list).error()));
  return std::move(list).value();
}

std::optional<ProcessInfo> InstanceManager::watched_process_info(std::string_view id) const {
  if (auto it = processes_.find(id); it != processes_.end()) {
    const auto& kp = it->second;
    return ProcessInfo{kp.child.pid(), kp.rpc_port, platform::display_path(kp.log_path), kp.job_attached()};
  }
  const AdoptedKernel* adopted = adopted_kernel(id);
  if (!adopted || !process::is_same_process(adopted->stamp.pid, adopted->stamp.start_ticks))
    return std::nullopt;
  return ProcessInfo{adopted->stamp.pid, adopted->rpc_port, adopted->log_path, false};
}

std::optional<ProcessInfo> InstanceManager::process_info(std::string_view id) {
  if (auto watched = watched_process_info(id)) return watched;
  if (adopted_kernel(id)) return std::nullopt;  // ended; the next pass tells it
  auto c = store_.load_instance(id);
  if (!c) return std::nullopt;
  return process_info(*c);
}

std::optional<ProcessInfo> InstanceManager::process_info(const InstanceConfig& c) {
  if (auto watched = watched_process_info(c.id)) return watched;
  if (adopted_kernel(c.id)) return std::nullopt;
  const auto& rt = c.runtime;
  if (rt.pid == 0 || rt.rpc_port == 0 || !is_recorded_kernel(store_, c.id, rt.pid)) return std::nullopt;
  return ProcessInfo{rt.pid, rt.rpc_port, platform::display_path(store_.instance_logs_dir(c.id)), false};
}

bool InstanceManager::is_running(std::string_view id) { return processes_.count(id) || process_info(id); }

bool InstanceManager::is_running(const InstanceConfig& c) {
  return processes_.count(c.id) || process_info(c);
}

std::vector<std::string> InstanceManager::running_instance_ids() {
  std::vector<std::string> ids = recorded_kernel_ids(store_);
  for (const auto& [id, kp] : processes_) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<std::string> InstanceManager::running_instance_ids(const std::vector<InstanceConfig>& configs) {
  std::vector<std::string> ids;
  for (const auto& [id, kp] : processes_) ids.push_back(id);
  for (const auto& c : configs)
    if (c.runtime.pid != 0 && is_recorded_kernel(store_, c.id, c.runtime.pid)) ids.push_back(c.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<std::string> InstanceManager::supervised_instance_ids() {
  return supervised_among_recorded(recorded_kernel_ids(store_));
}

std::vector<std::string> InstanceManager::supervised_among_recorded(std::vector<std::string> recorded) {
  std::vector<std::string> ids = std::move(recorded);
  for (const auto& [id, kp] : processes_) ids.push_back(id);
  for (const auto& [id, a] : adopted_) ids.push_back(id);
  for (const auto& [id, r] : restarts_)
    if (r.due_at) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<std::string> InstanceManager::supervised_instance_ids(
    const std::vector<InstanceConfig>& configs) {
  auto ids = running_instance_ids(configs);
  for (const auto& [id, r] : restarts_)
    if (r.due_at) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

bool InstanceManager::has_restart_record(std::string_view id) const {
  auto it = restarts_.find(id);
  return it != restarts_.end() && it->second.due_at.has_value();
}

InstanceStatus InstanceManager::compute_status(const InstanceConfig& c) {
  if (auto t = transitions_.find(c.id); t != transitions_.end()) return t->second;
  return status_with(c.id, c.kernel_version, c.runtime.rpc_port, process_info(c));
}

std::optional<InstanceStatus> InstanceManager::running_status(std::string_view id) {
  const RunRecord* record = run_record(id);
  if (!record) return std::nullopt;
  if (auto t = transitions_.find(id); t != transitions_.end()) return t->second;
  // The profile's recorded port is the record's: the start wrote it there.
  return status_with(id, record->kernel_version, record->rpc.port, watched_process_info(id));
}

InstanceStatus InstanceManager::status_with(std::string_view id, std::string_view kernel_version,
                                            std::uint16_t recorded_port, std::optional<ProcessInfo> info) {
  InstanceStatus s;
  if (auto it = statuses_.find(id); it != statuses_.end()) {
    s = it->second;
  } else {
    s = InstanceStatus::initial(std::string(id), std::string(kernel_version), config::utc_timestamp());
    s.state = recorded_port != 0 ? InstanceState::Stopped : InstanceState::Created;
  }
  bool was_running = s.state == InstanceState::Running;
  if (info) {
    s.pid = info->pid;
    s.rpc_port = info->rpc_port;
    if (!was_running) {
      s.state = InstanceState::Running;
      s.fault.reset();
      s.rpc_unreachable = false;
    }
  } else {
    if (was_running) {
      s.state = InstanceState::Stopped;
      s.pid.reset();
      s.rpc_unreachable = false;
      s.since = config::utc_timestamp();
    }
    if (s.rpc_port == 0) s.rpc_port = recorded_port;
  }
  return s;
}

Result<InstanceStatus, ManagerError> InstanceManager::load_instance_status(std::string_view id) {
  QRB_ASSIGN(InstanceConfig c, load_instance_config(id));
  return compute_status(c);
}

void InstanceManager::clear_runtime_section(std::string_view id) {
  auto c = store_.load_instance(id);
  if (!c || c->runtime.pid == 0) return;
  c->runtime.pid = 0;
  (void)store_.save_instance(*c);
  forget_kernel_stamp(store_, id);
}

std::vector<rpc::PeerRow> InstanceManager::peer_snapshot(std::string_view id) const {
  std::vector<rpc::PeerRow> rows;
  if (auto it = peer_cache_.find(id); it != peer_cache_.end())
    for (const auto& [key, row] : it->second) rows.push_back(row);
  return rows;
}

void InstanceManager::forget_instance_caches(std::string_view id) {
  if (auto it = peer_cache_.find(id); it != peer_cache_.end()) peer_cache_.erase(it);
  if (auto it = full_refresh_at_.find(id); it != full_refresh_at_.end()) full_refresh_at_.erase(it);
}

void InstanceManager::end_run(std::string_view id) {
  if (auto it = run_records_.find(id); it != run_records_.end()) run_records_.erase(it);
  if (auto it = adopted_.find(id); it != adopted_.end()) adopted_.erase(it);
  (void)ports_.release_ports(id);
  clear_runtime_section(id);
  next_run(id);
}

void InstanceManager::enter_starting(InstanceStatus& s) {
  if (s.state == InstanceState::Starting || s.state == InstanceState::Stopping) return;
  s.state = InstanceState::Starting;
  s.since = config::utc_timestamp();
  s.fault.reset();
}

std::uint64_t InstanceManager::run_serial(std::string_view id) const {
  auto it = runs_.find(id);
  return it == runs_.end() ? 0 : it->second;
}

void InstanceManager::next_run(std::string_view id) {
  auto it = runs_.find(id);
  if (it == runs_.end())
    runs_.emplace(std::string(id), 1);
  else
    ++it->second;
}

void InstanceManager::begin_transition(std::string_view id, InstanceStatus shown) {
  transitions_.insert_or_assign(std::string(id), std::move(shown));
}

void InstanceManager::end_transition(std::string_view id) {
  if (auto it = transitions_.find(id); it != transitions_.end()) transitions_.erase(it);
}

Result<rpc::RpcContext, ManagerError> InstanceManager::rpc_context(std::string_view id) {
  if (const RunRecord* record = run_record(id)) return record->rpc;
  std::optional<std::uint16_t> port;
  if (auto it = processes_.find(id); it != processes_.end())
    port = it->second.rpc_port;
  else if (auto info = process_info(id))
    port = info->rpc_port;
  if (!port) return fail(ManagerError::not_running(std::string(id)));
  QRB_ASSIGN(InstanceConfig c, load_instance_config(id));
  auto version = kernel::normalize_version(c.kernel_version);
  if (!version) return fail(ManagerError::kernel(std::move(version).error()));
  auto k = kernel::load_installed_kernel(kernels_, *version);
  if (!k) return fail(ManagerError::kernel(std::move(k).error()));
  return control_context(*k, *port);
}

const RunRecord* InstanceManager::run_record(std::string_view id) const {
  if (auto it = run_records_.find(id);
      it != run_records_.end() && it->second.run == run_serial(id) && processes_.count(id))
    return &it->second;
  if (const AdoptedKernel* adopted = adopted_kernel(id); adopted && adopted->control_known)
    return &adopted->record;
  return nullptr;
}

void InstanceManager::keep_run_record(std::string_view id, RunRecord record) {
  run_records_.insert_or_assign(std::string(id), std::move(record));
}

bool InstanceManager::adopt_kernel(std::string_view id) {
  if (processes_.count(id) || adopted_.count(id) || in_transition(id)) return false;
  auto c = store_.load_instance(id);
  if (!c || c->runtime.pid == 0 || c->runtime.rpc_port == 0) return false;
  const auto stamp = read_kernel_stamp(store_, id);
  if (!stamp || stamp->pid != c->runtime.pid || !process::is_same_process(stamp->pid, stamp->start_ticks))
    return false;
  AdoptedKernel adopted{*stamp, c->runtime.rpc_port, platform::display_path(store_.instance_logs_dir(id)),
                        RunRecord{run_serial(id), {}, c->name, c->kind, c->kernel_version}};
  // Without its kernel installed the control tool is unknown: rpc_context() then answers why.
  if (auto version = kernel::normalize_version(c->kernel_version)) {
    if (auto k = kernel::load_installed_kernel(kernels_, *version)) {
      adopted.record.rpc = control_context(*k, adopted.rpc_port);
      adopted.control_known = true;
    }
  }
  adopted_.insert_or_assign(std::string(id), std::move(adopted));
  return true;
}

const AdoptedKernel* InstanceManager::adopted_kernel(std::string_view id) const {
  auto it = adopted_.find(id);
  if (it == adopted_.end() || it->second.record.run != run_serial(id)) return nullptr;
  return &it->second;
}

rpc::RpcContext control_context(const kernel::InstalledKernel& kernel, std::uint16_t rpc_port) {
  rpc::RpcContext ctx;
  ctx.cli_path = kernel.cli_path();
  ctx.host = "127.0.0.1";
  ctx.port = rpc_port;
  ctx.timeout_ms = 800;
  return ctx;
}

TransitionScope::TransitionScope(InstanceManager& m, std::string_view id, const InstanceStatus& shown)
    : m_(m), id_(id), owner_(!m.in_transition(id)) {
  if (owner_) m_.begin_transition(id_, shown);
}

TransitionScope::~TransitionScope() {
  if (owner_) m_.end_transition(id_);
}

void TransitionScope::show(const InstanceStatus& status) {
  if (owner_) m_.begin_transition(id_, status);
}

std::vector<std::pair<std::string, std::string>> subnet_conflicts(
    const std::vector<InstanceConfig>& configs) {
  std::vector<std::pair<const std::string*, const std::string*>> addressed;
  for (const auto& c : configs)
    if (c.kind != config::InstanceKind::Relay && c.network.ipv4)
      addressed.emplace_back(&c.id, &*c.network.ipv4);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < addressed.size(); ++i)
    for (std::size_t j = i + 1; j < addressed.size(); ++j)
      if (*addressed[i].second == *addressed[j].second)
        pairs.emplace_back(*addressed[i].first, *addressed[j].first);
  return pairs;
}

}  // namespace qrb::instance
