#pragma once
// Turning a stored profile into a running kernel: the checks before a start, the start with
// its status changes, the launch with its settle check, and the instance's network secret.
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/instance/instance_manager.hpp"
#include "qrb/instance/instance_status.hpp"
#include "qrb/instance/manager_error.hpp"
#include "qrb/instance/runtime_deps.hpp"

namespace qrb::instance {

// How long a fresh kernel must survive before the start counts as done.
inline constexpr std::int64_t kStartSettleMs = 350;

// Findings in check order, each kind at most once; a config that cannot be loaded is Store.
Result<std::vector<config::ErrorKind>, ManagerError> prepare_start(InstanceManager& m, RuntimeDeps& deps,
                                                                   std::string_view id);

// The probe and the start check run through `outside`; meanwhile the instance is in transition.
Result<InstanceStatus, ManagerError> start_instance_runtime(InstanceManager& m, RuntimeDeps& deps,
                                                            std::string_view id, const WaitOutside& outside);

// Launches the kernel for `config` and fills pid and rpc port into `status`. A kernel that has
// ended after the settle time gives the hint its log's last lines point to.
Result<void, ManagerError> start_kernel_process(InstanceManager& m, RuntimeDeps& deps,
                                                const config::InstanceConfig& config, InstanceStatus& status,
                                                const WaitOutside& outside);

Result<config::InstanceConfig, ManagerError> save_new_instance(InstanceManager& m,
                                                               config::InstanceConfig config,
                                                               std::string_view secret);
Result<void, ManagerError> set_network_secret(InstanceManager& m, std::string_view id,
                                              std::string_view secret);
Result<std::string, ManagerError> read_network_secret(InstanceManager& m, std::string_view id);

}  // namespace qrb::instance
