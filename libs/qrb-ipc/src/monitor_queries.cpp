/*
 * Answers the metrics, topology, node and route queries for an instance from the shared backend
 * state. Each query takes the lock, copies what the outside call needs, releases the lock while
 * that call runs, and holds it again before touching the state. Poll results feed three maps keyed
 * by instance id: traffic sources, sample histories and pending topology changes. A pending change
 * stays there until take_topology collects it.
 */
#include "qrb/ipc/monitor_queries.hpp"

#include <algorithm>

#include "qrb/ipc/event_batcher.hpp"
#include "qrb/rpc/client.hpp"
#include "qrb/rpc/topology.hpp"

namespace qrb::ipc {
namespace {

using instance::instance_error_to_api;

bool has_changes(const rpc::TopologyDiff& d) { return !d.upserts.empty() || !d.removed.empty(); }

// The control-plane target of a running instance and the runner to ask it with.
struct Target {
  rpc::RpcContext ctx;
  std::shared_ptr<rpc::CliRunner> runner;
};

// Call with the lock held. The copied context and the shared runner pointer stay valid once the
// lock is released.
Result<Target, config::ApiError> target_of(BackendState& s, std::string_view id) {
  auto ctx = s.manager->rpc_context(id);
  if (!ctx) return fail(instance_error_to_api(std::move(ctx).error()));
  return Target{std::move(*ctx), s.runtime.cli};
}

}  // namespace

// Polls in three steps: plan under the lock, fetch without it, apply under it again. The state may
// change during the fetch, so callers must not keep references into it across this call.
Result<instance::PollResult, instance::ManagerError> poll_released(SharedBackend::Guard& g,
                                                                   std::string_view id) {
  auto plan = instance::plan_poll(*g->manager, g->runtime, id);
  if (!plan) return fail(std::move(plan).error());
  std::optional<instance::PollFetch> fetched;
  {
    // The inner scope ends the release, so the lock is back before apply_poll changes the manager.
    SharedBackend::Released released(g);
    fetched = instance::fetch_poll(*plan);
  }
  return instance::apply_poll(*g->manager, g->runtime, *plan, std::move(*fetched));
}

MetricSample record_poll_sample(BackendState& s, const std::string& id, const instance::PollResult& poll) {
  s.traffic_sources.insert_or_assign(id, poll.traffic_source);
  MetricSample sample{platform::stamp_ms(s.clock()), poll.tx_total, poll.rx_total, poll.avg_latency_ms};
  // The limit is used only when the id has no history yet; an existing one keeps its samples and
  // its own limit.
  auto [it, _] = s.metric_histories.try_emplace(id, kMetricsHistoryLimit);
  it->second.push(sample);
  return sample;
}

void keep_topology(BackendState& s, const std::string& id, const rpc::TopologyDiff& diff) {
  if (!has_changes(diff)) return;
  auto [it, fresh] = s.pending_topology.try_emplace(id, diff);
  // A fresh entry already equals the diff, so merging is needed only when an older one was
  // waiting.
  if (!fresh) merge_topology_diff(it->second, diff);
}

// Joins the waiting changes with the new diff, older first, and clears the entry so they are
// handed out once.
rpc::TopologyDiff take_topology(BackendState& s, const std::string& id, const rpc::TopologyDiff& diff) {
  auto it = s.pending_topology.find(id);
  if (it == s.pending_topology.end()) return diff;
  rpc::TopologyDiff merged = std::move(it->second);
  s.pending_topology.erase(it);
  merge_topology_diff(merged, diff);
  return merged;
}

MetricsView metrics_view(const BackendState& s, const std::string& id, TrafficSource source) {
  MetricsView v;
  v.id = id;
  v.traffic_source = source;
  v.capacity = kMetricsHistoryLimit;
  // An id without a history gives an empty view with the default capacity, not an error.
  if (auto it = s.metric_histories.find(id); it != s.metric_histories.end()) {
    v.capacity = it->second.limit();
    v.samples = collect_samples(it->second);
    v.rate = history_rate(it->second);
    v.avg_latency_ms = history_avg_latency(it->second);
  }
  return v;
}

MetricsView instance_metrics(SharedBackend& backend, std::string_view id) {
  auto g = backend.lock();
  const std::string key(id);
  TrafficSource source = TrafficSource::None;
  if (g->manager->is_running(id)) {
    // A failed poll is not reported: the view then shows the samples already stored, with source
    // None.
    if (auto poll = poll_released(g, id)) {
      record_poll_sample(*g, key, *poll);
      keep_topology(*g, key, poll->diff);
      source = poll->traffic_source;
    }
  }
  return metrics_view(*g, key, source);
}

Result<TopologyView, config::ApiError> instance_topology(SharedBackend& backend, std::string_view id) {
  auto g = backend.lock();
  auto poll = poll_released(g, id);
  if (!poll) return fail(instance_error_to_api(std::move(poll).error()));
  const std::string key(id);
  // The diff is also stored as pending, so this query does not use up changes that take_topology
  // has yet to hand out. It must happen before the diff is moved into the view.
  keep_topology(*g, key, poll->diff);
  TopologyView v;
  v.id = key;
  v.diff = std::move(poll->diff);
  for (const auto& row : g->manager->peer_snapshot(id)) v.peers.push_back(rpc::classify_peer(row));
  return v;
}

Result<rpc::NodeInfo, config::ApiError> instance_node(SharedBackend& backend, std::string_view id) {
  auto g = backend.lock();
  auto target = target_of(*g, id);
  if (!target) return fail(std::move(target).error());
  // Declared after the guard, so it is destroyed first and the lock is retaken before the guard
  // lets go of it.
  SharedBackend::Released released(g);
  auto node = rpc::rpc_node(target->ctx, *target->runner);
  if (!node) return fail(rpc_error_to_api(node.error()));
  return std::move(node).value();
}

Result<std::vector<rpc::RouteView>, config::ApiError> instance_routes(SharedBackend& backend,
                                                                      std::string_view id) {
  auto g = backend.lock();
  auto target = target_of(*g, id);
  if (!target) return fail(std::move(target).error());
  SharedBackend::Released released(g);
  auto routes = rpc::rpc_routes(target->ctx, *target->runner);
  if (!routes) return fail(rpc_error_to_api(routes.error()));
  return std::move(routes).value();
}

// An unreachable portal gets its own code with advice to wait or restart; other failures become
// internal errors with the text as detail.
config::ApiError rpc_error_to_api(const rpc::RpcError& error) {
  if (error.portal_unreachable())
    return config::ApiError::make("E4001", "控制面无响应，正在重试", "等待自动重连，或重启实例")
        .with_detail(error.to_string());
  return config::ApiError::internal_with_detail(error.to_string());
}

}  // namespace qrb::ipc
