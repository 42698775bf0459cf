#pragma once
// The monitoring queries behind the metrics, topology, node and routes commands, and the
// pieces of a poll that the collector, the dashboard and the instance detail share.
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/instance/instance_supervision.hpp"
#include "qrb/ipc/api_instance_views.hpp"
#include "qrb/ipc/api_metrics.hpp"
#include "qrb/ipc/backend_state.hpp"
#include "qrb/rpc/records.hpp"
#include "qrb/rpc/rpc_error.hpp"

namespace qrb::ipc {

// Polls once with the lock released while the control tool runs; `guard` is held on entry and
// again on return. Fails when the instance does not run, or stopped or restarted meanwhile.
Result<instance::PollResult, instance::ManagerError> poll_released(SharedBackend::Guard& guard,
                                                                   std::string_view id);

// A good poll's sample into the instance's history (made with limit 300 when missing), its
// traffic source noted; returns the sample.
MetricSample record_poll_sample(BackendState& state, const std::string& id, const instance::PollResult& poll);
// A poll that is not the collector's keeps its peer changes for the collector's next event.
void keep_topology(BackendState& state, const std::string& id, const rpc::TopologyDiff& diff);
// The collector's diff with whatever the queries kept before it, which it then forgets.
rpc::TopologyDiff take_topology(BackendState& state, const std::string& id, const rpc::TopologyDiff& diff);

// The history as a view: capacity, samples, rate and average latency; an instance without
// one has capacity 300 and nothing else.
MetricsView metrics_view(const BackendState& state, const std::string& id, TrafficSource source);

MetricsView instance_metrics(SharedBackend& backend, std::string_view id);
Result<TopologyView, config::ApiError> instance_topology(SharedBackend& backend, std::string_view id);
Result<rpc::NodeInfo, config::ApiError> instance_node(SharedBackend& backend, std::string_view id);
Result<std::vector<rpc::RouteView>, config::ApiError> instance_routes(SharedBackend& backend,
                                                                      std::string_view id);

// A control plane that does not answer is E4001; a tool that fails in any other way is B1900.
config::ApiError rpc_error_to_api(const rpc::RpcError& error);

}  // namespace qrb::ipc
