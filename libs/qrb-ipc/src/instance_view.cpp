/*
 * Joins a stored profile, its computed status and the subnet conflicts into the view that the
 * instance operations answer with. instance_view_by_id gathers the three for one id; a caller that
 * already has them calls build_instance_view directly and saves the repeated reads. Both work on
 * the BackendState itself, so the caller must hold the backend lock.
 */
#include "qrb/ipc/instance_view.hpp"

#include "qrb/config/text.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::ipc {

std::string_view state_label(instance::InstanceState state) {
  using S = instance::InstanceState;
  switch (state) {
    case S::Created:
      return "已创建";
    case S::Starting:
      return "启动中";
    case S::Running:
      return "运行中";
    case S::Stopping:
      return "停止中";
    case S::Stopped:
      return "已停止";
    case S::Faulted:
      return "异常";
  }
  // Reached only by a value outside the listed states. The switch has no default, so compilers can
  // warn when a state is added.
  return {};
}

// The state is carried over by number, so both enums must give the same state the same value.
InstanceStatus view_status(const instance::InstanceStatus& s) {
  return InstanceStatus{s.id,
                        s.kernel_version,
                        static_cast<InstanceState>(s.state),
                        s.rpc_unreachable,
                        s.fault,
                        s.pid,
                        s.rpc_port,
                        s.since,
                        s.restart_count};
}

// Starting, Stopping and Faulted count as Down too. A running kernel is Degraded while its RPC
// cannot be reached.
std::pair<Health, std::string_view> health_of(const instance::InstanceStatus& s) {
  if (s.state != instance::InstanceState::Running) return {Health::Down, "未运行"};
  return s.rpc_unreachable ? std::pair{Health::Degraded, std::string_view("控制面失联")}
                           : std::pair{Health::Healthy, std::string_view("健康")};
}

// c is taken by value and emptied at the end, so whatever needs the whole profile must run before
// the moves.
InstanceView build_instance_view(BackendState& state, config::InstanceConfig c,
                                 const instance::InstanceStatus& status, const ConflictPairs& conflicts) {
  InstanceView v;
  v.kind = c.kind;
  v.dhcp = c.network.dhcp;
  v.hostname = config::instance_hostname(c);
  v.listeners = c.listeners;
  v.socks5_port = c.socks5_port;
  v.status = view_status(status);
  v.state_label = state_label(status.state);
  const auto [health, label] = health_of(status);
  v.health = health;
  v.health_label = label;
  // Tells only that the profile refers to a secret; the secret itself is not read.
  v.has_secret = !config::is_blank(c.network.secret_ref);
  if (auto info = state.manager->process_info(c))
    v.running = ProcessInfo{info->pid, info->rpc_port, info->log_path, info->job_attached};
  // As display_path(instance_dir(id)) gives it, without building a path object per view.
  v.dir = platform::display_path(state.store.home());
  if (!v.dir.empty() && v.dir.back() != '/') v.dir += '/';
  v.dir += "instances/";
  v.dir += platform::lossy_utf8(c.id);
  // A pair may hold this id on either side: with the pairs a-b and c-a, instance a gets b and c.
  for (const auto& [a, b] : conflicts) {
    if (a == c.id)
      v.subnet_conflicts_with.push_back(b);
    else if (b == c.id)
      v.subnet_conflicts_with.push_back(a);
  }
  // The rest is the profile's own: taken over, not copied (the list hands in its own copies).
  v.id = std::move(c.id);
  v.name = std::move(c.name);
  v.kernel_version = std::move(c.kernel_version);
  v.network_name = std::move(c.network.name);
  v.ipv4 = std::move(c.network.ipv4);
  v.peers = std::move(c.peers);
  v.proxy_networks = std::move(c.proxy_networks);
  v.advanced = std::move(c.advanced);
  return v;
}

Result<InstanceView, config::ApiError> instance_view_by_id(BackendState& state, std::string_view id) {
  auto& m = *state.manager;
  auto c = m.load_instance_config(id);
  if (!c) return fail(instance::instance_error_to_api(std::move(c).error()));
  // The profile just read serves the status too; the others are read once for the subnet check.
  const instance::InstanceStatus status = m.compute_status(*c);
  auto all = m.load_instance_configs();
  const ConflictPairs conflicts = all ? instance::subnet_conflicts(*all) : ConflictPairs{};
  return build_instance_view(state, *c, status, conflicts);
}

// Tries the run record, then the profile, then the id itself, so event texts have something to
// show even when the profile cannot be read.
std::string instance_display_name(BackendState& state, std::string_view id) {
  if (const auto* record = state.manager->run_record(id)) return record->name;
  auto c = state.manager->load_instance_config(id);
  return c ? c->name : std::string(id);
}

}  // namespace qrb::ipc
