#include "qrb/ipc/dashboard.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "qrb/ipc/event_stream.hpp"
#include "qrb/ipc/instance_view.hpp"
#include "qrb/ipc/monitor_queries.hpp"
#include "qrb/platform/saturating.hpp"

namespace qrb::ipc {
namespace {

using instance::InstanceStatus;

std::uint64_t age(std::int64_t now, std::int64_t then) {
  return now > then ? static_cast<std::uint64_t>(now - then) : 0;
}

void count_peers(const BackendState& s, const std::string& id, DashboardRow& row) {
  for (const auto& peer : s.manager->peer_snapshot(id)) {
    ++row.online;
    switch (peer.cost.kind) {
      case rpc::RouteCost::Kind::p2p:
        ++row.p2p;
        break;
      case rpc::RouteCost::Kind::relay:
        ++row.relay;
        break;
      case rpc::RouteCost::Kind::unknown:
        ++row.unknown;
        break;
      case rpc::RouteCost::Kind::local:
        break;
    }
  }
}

void add_to_totals(DashboardTotals& t, const DashboardRow& row) {
  ++t.instances;
  if (row.state == InstanceState::Running)
    ++t.running;
  else
    ++t.idle;
  if (row.fault) ++t.faulted;
  if (row.health == Health::Degraded) ++t.degraded;
  t.online += row.online;
  t.p2p += row.p2p;
  t.relay += row.relay;
  t.unknown += row.unknown;
  t.tx_bps = platform::saturating_add(t.tx_bps, row.rate.tx_bps);
  t.rx_bps = platform::saturating_add(t.rx_bps, row.rate.rx_bps);
  if (row.has_data && row.traffic_source != TrafficSource::Stats) ++t.estimated;
  if (row.conflict_count > 0) ++t.conflicts;
}

}  // namespace

std::optional<double> totals_avg_latency(const std::vector<DashboardRow>& rows) {
  double weighted = 0, plain = 0;
  std::uint64_t weight = 0, n = 0;
  for (const auto& r : rows) {
    if (!r.avg_latency_ms) continue;
    weighted += *r.avg_latency_ms * static_cast<double>(r.online);
    weight += r.online;
    plain += *r.avg_latency_ms;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return weight > 0 ? weighted / static_cast<double>(weight) : plain / static_cast<double>(n);
}

Result<DashboardSummary, config::ApiError> dashboard_summary(SharedBackend& backend, bool fast) {
  auto g = backend.lock();
  DashboardSummary out;
  out.generated_at_ms = platform::stamp_ms(g->clock());
  const auto now = static_cast<std::int64_t>(out.generated_at_ms);
  out.sampling.fast = fast;

  auto all = g->manager->load_instance_configs();
  if (!all) return fail(instance::instance_error_to_api(std::move(all).error()));
  const auto conflicts = instance::subnet_conflicts(*all);
  auto timeline = load_timeline(g->home());
  std::set<std::string> ids;
  for (const auto& c : *all) ids.insert(c.id);
  for (const auto& e : timeline.recent)
    if (e.instance_id && !ids.contains(*e.instance_id)) ++out.orphan_events;

  for (const auto& c : *all) {
    const InstanceStatus status = g->manager->compute_status(c);
    const bool running = status.state == InstanceState::Running;

    const auto history = g->metric_histories.find(c.id);
    const bool fresh =
        history != g->metric_histories.end() && !history->second.empty() &&
        age(now, static_cast<std::int64_t>(history->second.newest()->at_ms)) < kDashboardFreshMs + 1;
    const auto cooldown = g->poll_cooldowns.find(c.id);
    const bool cooling = cooldown != g->poll_cooldowns.end() && age(now, cooldown->second) < kPollCooldownMs;

    if (!running) {
      ++out.sampling.skipped;
    } else if (fast || fresh || cooling) {
      ++(cooling ? out.sampling.skipped : out.sampling.cached);
    } else if (auto poll = poll_released(g, c.id)) {
      g->poll_cooldowns.erase(c.id);
      record_poll_sample(*g, c.id, *poll);
      keep_topology(*g, c.id, poll->diff);
      ++out.sampling.sampled;
    } else {
      ++out.sampling.failed;
    }

    DashboardRow row;
    row.id = c.id;
    row.name = c.name;
    row.kind = c.kind;
    row.network_name = c.network.name;
    row.ipv4 = c.network.ipv4;
    row.socks5_port = c.socks5_port;
    row.state = status.state;
    row.since = status.since;
    row.restart_count = status.restart_count;
    row.fault = status.fault;
    row.state_label = state_label(status.state);
    const auto [health, label] = health_of(status);
    row.health = health;
    row.health_label = label;
    if (running) count_peers(*g, c.id, row);
    // The poll above may have made the history, so look it up again.
    if (auto h = g->metric_histories.find(c.id); h != g->metric_histories.end()) {
      row.rate = history_rate(h->second);
      row.avg_latency_ms = history_avg_latency(h->second);
      row.has_data = !h->second.empty();
      if (running && row.has_data)
        row.stale_ms = age(now, static_cast<std::int64_t>(h->second.newest()->at_ms));
    }
    if (auto t = g->traffic_sources.find(c.id); t != g->traffic_sources.end()) row.traffic_source = t->second;
    if (auto e = timeline.last_event_at.find(c.id); e != timeline.last_event_at.end())
      row.last_event_at_ms = e->second;
    row.conflict_count =
        static_cast<std::uint64_t>(std::count_if(conflicts.begin(), conflicts.end(), [&](const auto& p) {
          return p.first == c.id || p.second == c.id;
        }));
    add_to_totals(out.totals, row);
    out.instances.push_back(std::move(row));
  }
  out.totals.avg_latency_ms = totals_avg_latency(out.instances);
  timeline.recent.resize(std::min(timeline.recent.size(), kDashboardRecent));
  out.recent = std::move(timeline.recent);
  return out;
}

}  // namespace qrb::ipc
