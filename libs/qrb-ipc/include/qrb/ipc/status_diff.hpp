#pragma once
// Noticing that an instance's status changed since it was last compared: the lifecycle and
// control-plane entries of the event stream, and an instance event with a fresh row.
#include <string_view>
#include <vector>

#include "qrb/ipc/backend_event.hpp"
#include "qrb/ipc/backend_state.hpp"

namespace qrb::ipc {

// Appends at most one instance event to `events`; never fails. Called with the lock held.
void diff_instance_status(BackendState& state, std::string_view id, std::vector<BackendEvent>& events);

}  // namespace qrb::ipc
