#include "qrb/ipc/status_diff.hpp"

#include "qrb/ipc/event_stream.hpp"
#include "qrb/ipc/instance_view.hpp"

namespace qrb::ipc {

void diff_instance_status(BackendState& s, std::string_view id, std::vector<BackendEvent>& events) {
  // A kernel this run started is told by its run record, so a pass that has nothing to report
  // reads no profile; the profile is read for what is reported.
  std::optional<config::InstanceConfig> config;
  auto current = s.manager->running_status(id);
  if (!current) {
    auto loaded = s.manager->load_instance_config(id);
    if (!loaded) return;
    config = std::move(*loaded);
    current = s.manager->compute_status(*config);
  }
  const std::string key(id);
  auto previous = s.last_statuses.find(key);
  if (previous != s.last_statuses.end() && previous->second == *current) return;
  if (!config) {
    auto loaded = s.manager->load_instance_config(id);
    if (!loaded) return;
    config = std::move(*loaded);
  }
  if (previous != s.last_statuses.end()) {
    const instance::InstanceStatus& old = previous->second;
    if (old.state != current->state || old.rpc_unreachable != current->rpc_unreachable) {
      const std::string& name = config->name;
      if (old.state != current->state) {
        const bool faulted = current->state == InstanceState::Faulted;
        record_event(s.home(), faulted ? "error" : "info", "lifecycle", id, name,
                     std::string(state_label(old.state)) + " → " + std::string(state_label(current->state)),
                     s.clock());
      }
      if (old.rpc_unreachable != current->rpc_unreachable) {
        if (current->rpc_unreachable)
          record_event(s.home(), "warn", "fault", id, name, "控制面失联，RPC 无响应", s.clock());
        else
          record_event(s.home(), "info", "fault", id, name, "控制面已恢复", s.clock());
      }
    }
  }
  s.last_statuses.insert_or_assign(key, *current);
  // The row from the profile read above; the others are read once for the subnet check.
  auto all = s.manager->load_instance_configs();
  events.push_back(instance_event(
      build_instance_view(s, *config, *current, all ? instance::subnet_conflicts(*all) : ConflictPairs{})));
}

}  // namespace qrb::ipc
