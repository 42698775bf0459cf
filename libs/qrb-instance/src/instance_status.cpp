#include "qrb/instance/instance_status.hpp"

namespace qrb::instance {

using S = InstanceState;

InstanceStatus InstanceStatus::initial(std::string id, std::string kernel_version, std::string now) {
  InstanceStatus s;
  s.id = std::move(id);
  s.kernel_version = std::move(kernel_version);
  s.since = std::move(now);
  return s;
}

bool transition_allowed(S from, S to) {
  switch (from) {
    case S::Created:
      return to == S::Starting || to == S::Stopped || to == S::Faulted;
    case S::Starting:
      return to == S::Running || to == S::Stopping || to == S::Faulted;
    case S::Running:
      return to == S::Starting || to == S::Stopping || to == S::Faulted;
    case S::Stopping:
      return to == S::Stopped || to == S::Faulted;
    case S::Stopped:
      return to == S::Starting;
    case S::Faulted:
      return to == S::Starting || to == S::Stopped;
  }
  return false;
}

bool InstanceStatus::transition(S next, std::string now) {
  if (!transition_allowed(state, next)) return false;
  state = next;
  since = std::move(now);
  if (next != S::Faulted) fault.reset();
  if (next == S::Stopped) {
    rpc_unreachable = false;
    pid.reset();
  }
  if (next == S::Running) rpc_unreachable = false;
  return true;
}

}  // namespace qrb::instance
