#pragma once
// Ending kernels, noticing kernels that ended by themselves, restarting them with a backoff
// until a crash loop is declared, and polling running kernels over the control plane.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/instance/instance_manager.hpp"
#include "qrb/instance/instance_status.hpp"
#include "qrb/instance/manager_error.hpp"
#include "qrb/instance/restart_backoff.hpp"
#include "qrb/instance/runtime_deps.hpp"
#include "qrb/rpc/records.hpp"

namespace qrb::instance {

enum class TrafficSource { Stats, PeerFallback, None };

// What one poll hands to the collector.
struct PollResult {
  std::optional<double> avg_latency_ms;
  rpc::TopologyDiff diff;
  std::uint64_t tx_total = 0;
  std::uint64_t rx_total = 0;
  TrafficSource traffic_source = TrafficSource::None;
};

// A poll more than this long after the last full one sends every peer again.
inline constexpr std::int64_t kFullRefreshMs = 3000;

// The wait for the kernel to end runs through `outside`, the kernel already out of the process
// table and the instance in transition (shown as stopping).
Result<InstanceStatus, ManagerError> stop_instance_runtime(InstanceManager& m, RuntimeDeps& deps,
                                                           std::string_view id, std::uint64_t timeout_ms,
                                                           const WaitOutside& outside);
// Present when the step changed something the collector must report. A due restart's start
// check runs through `outside`.
std::optional<InstanceStatus> supervise_instance(InstanceManager& m, RuntimeDeps& deps, std::string_view id,
                                                 const WaitOutside& outside);
InstanceStatus record_kernel_exit(InstanceManager& m, RuntimeDeps& deps, std::string_view id,
                                  InstanceStatus status);
// Refuses an instance whose kernel still runs.
Result<void, ManagerError> delete_instance(InstanceManager& m, std::string_view id);
Result<PollResult, ManagerError> poll_instance(InstanceManager& m, RuntimeDeps& deps, std::string_view id);

// A poll in three steps, so the control tool runs without the backend lock: the target and
// the run it belongs to (under the lock), the tool's answers (without it), and their effect
// on the runtime (under the lock again, refused when the run has changed meanwhile).
struct PollPlan {
  std::string id;
  rpc::RpcContext ctx;
  std::uint64_t run = 0;
  std::shared_ptr<rpc::CliRunner> runner;
};
struct PollFetch {
  Result<std::vector<rpc::PeerRow>, rpc::RpcError> rows = fail(rpc::RpcError::unreachable());
  std::optional<rpc::StatsCounters> stats;  // asked only after good rows
};
Result<PollPlan, ManagerError> plan_poll(InstanceManager& m, RuntimeDeps& deps, std::string_view id);
PollFetch fetch_poll(const PollPlan& plan);
Result<PollResult, ManagerError> apply_poll(InstanceManager& m, RuntimeDeps& deps, const PollPlan& plan,
                                            PollFetch fetch);

// Keeps starting, running and stopped as they are; anything else becomes stopped now.
void apply_stopped_rule(InstanceStatus& status);

}  // namespace qrb::instance

QRB_ENUM_NAMES(qrb::instance::TrafficSource, "stats", "peer_fallback", "none");
