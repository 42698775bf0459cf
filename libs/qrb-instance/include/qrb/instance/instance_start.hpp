#pragma once
// Turning a stored profile into a running kernel: the checks before a start, the start with
// its status changes, the launch with its settle check, and the instance's network secret.
#include <optional>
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

// A port the instance would listen on that is taken, by another running instance of ours (its
// listeners, its SOCKS5 port or the control port the port book holds for it) or by anything
// else on the machine. `use` says what the instance wants the port for ("TCP", "UDP",
// "WireGuard", "SOCKS5"); the holder's id and name are empty when it is none of ours.
struct PortConflict {
  std::uint16_t port = 0;
  std::string use;
  std::string holder_id;
  std::string holder_name;
};
// Ours are looked for first, among the profiles in `all`.
std::optional<PortConflict> find_port_conflict(InstanceManager& m, const RuntimeDeps& deps,
                                               const config::InstanceConfig& c,
                                               const std::vector<config::InstanceConfig>& all);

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
