#pragma once
// System information, the three user settings, and the listener ports proposed for a new
// instance.
#include <cstdint>
#include <functional>

#include "qrb/config/api_error.hpp"
#include "qrb/config/instance_sections.hpp"
#include "qrb/ipc/api_system_inputs.hpp"
#include "qrb/ipc/api_system_views.hpp"
#include "qrb/ipc/backend_state.hpp"
#include "qrb/version.hpp"

namespace qrb::ipc {

Result<SystemInfo, config::ApiError> system_info(SharedBackend& backend);
Result<SystemInfo, config::ApiError> system_info_locked(BackendState& state);
Result<SettingsView, config::ApiError> get_settings(SharedBackend& backend);
Result<SettingsView, config::ApiError> update_settings(SharedBackend& backend,
                                                       const UpdateSettingsInput& input);

// tcp and udp both the first free port of 11010..11049 (11010 when none is), wg 0, ws off.
// Takes no lock; `port_free` is the test of one port.
config::ListenersSection listener_defaults(const std::function<bool(std::uint16_t)>& port_free = {});

}  // namespace qrb::ipc
