#pragma once
// The instance row the interface shows, built from the profile and the runtime status.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/instance/instance_status.hpp"
#include "qrb/ipc/api_instance_views.hpp"
#include "qrb/ipc/backend_state.hpp"

namespace qrb::ipc {

using ConflictPairs = std::vector<std::pair<std::string, std::string>>;

std::string_view state_label(instance::InstanceState state);
InstanceStatus view_status(const instance::InstanceStatus& status);
// Healthy or degraded (control plane silent) while running, down otherwise; with its label.
std::pair<Health, std::string_view> health_of(const instance::InstanceStatus& status);

// `last_event_at_ms` stays absent; the instance list fills it. The profile is taken by value:
// a caller done with its copy moves it in.
InstanceView build_instance_view(BackendState& state, config::InstanceConfig config,
                                 const instance::InstanceStatus& status, const ConflictPairs& conflicts);
Result<InstanceView, config::ApiError> instance_view_by_id(BackendState& state, std::string_view id);
// The stored name, or the id itself when the profile cannot be read.
std::string instance_display_name(BackendState& state, std::string_view id);

}  // namespace qrb::ipc
