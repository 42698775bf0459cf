#include "qrb/instance/instance_supervision.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qrb/config/config_store.hpp"
#include "qrb/config/secret_store.hpp"
#include "qrb/instance/instance_start.hpp"
#include "qrb/instance/kernel_stamp.hpp"
#include "qrb/platform/saturating.hpp"
#include "qrb/process/process_control.hpp"
#include "qrb/rpc/decode.hpp"
#include "qrb/rpc/topology.hpp"

namespace qrb::instance {
namespace {

using config::ErrorKind;
using S = InstanceState;

std::string now_text() { return config::utc_timestamp(); }

void store_status(InstanceManager& m, const InstanceStatus& s) { m.statuses().insert_or_assign(s.id, s); }

void mark_faulted(InstanceStatus& s, ErrorKind kind) {
  s.state = S::Faulted;
  s.fault = kind;
  s.rpc_unreachable = false;
  s.since = now_text();
}

// A kernel of an earlier run, known only by the pid in its profile.
Result<InstanceStatus, ManagerError> stop_recorded_pid(InstanceManager& m, RuntimeDeps& deps,
                                                       std::string_view id, InstanceStatus status,
                                                       std::uint32_t pid, std::uint64_t timeout_ms,
                                                       const WaitOutside& outside) {
  const auto stamp = read_kernel_stamp(m.store(), id);
  const std::optional<std::uint64_t> ticks =
      stamp && stamp->pid == pid ? std::optional(stamp->start_ticks) : std::nullopt;
  (void)process::terminate_pid(pid, ticks);
  auto alive = [&] { return ticks ? process::is_same_process(pid, *ticks) : process::is_pid_alive(pid); };
  const std::int64_t deadline =
      deps.clock->monotonic_ms() + static_cast<std::int64_t>(std::max<std::uint64_t>(timeout_ms, 500));
  bool still_alive = true;
  {
    TransitionScope busy(m, id, status);
    outside([&] {
      while (alive() && deps.clock->monotonic_ms() < deadline) deps.clock->sleep_ms(50);
      still_alive = alive();
    });
  }
  m.end_run(id);
  if (still_alive) {
    mark_faulted(status, ErrorKind::LaunchFailed);
    store_status(m, status);
    return fail(ManagerError::internal("kernel pid " + std::to_string(pid) + " still alive after terminate"));
  }
  apply_stopped_rule(status);
  store_status(m, status);
  return status;
}

}  // namespace

void apply_stopped_rule(InstanceStatus& s) {
  if (s.state == S::Starting || s.state == S::Running || s.state == S::Stopped) return;
  s.state = S::Stopped;
  s.since = now_text();
  s.fault.reset();
  s.rpc_unreachable = false;
  s.pid.reset();
}

Result<InstanceStatus, ManagerError> stop_instance_runtime(InstanceManager& m, RuntimeDeps& deps,
                                                           std::string_view id, std::uint64_t timeout_ms,
                                                           const WaitOutside& outside) {
  QRB_ASSIGN(config::InstanceConfig c, m.load_instance_config(id));
  InstanceStatus status = m.compute_status(c);
  bool had_restart = false;
  if (auto it = m.restarts().find(id); it != m.restarts().end()) {
    had_restart = true;
    m.restarts().erase(it);
  }
  if (status.state == S::Starting || status.state == S::Running) {
    status.state = S::Stopping;
    status.since = now_text();
    status.fault.reset();
  }

  if (auto found = m.processes().find(id); found != m.processes().end()) {
    auto node = m.processes().extract(found);
    Result<void, InstanceError> stopped;
    {
      TransitionScope busy(m, id, status);
      outside([&] { stopped = process::stop_child(node.mapped().child, timeout_ms, *deps.clock); });
    }
    m.end_run(id);
    if (!stopped) {
      auto err = ManagerError::instance(std::move(stopped).error());
      mark_faulted(status, fault_kind(err));
      store_status(m, status);
      return fail(std::move(err));
    }
    apply_stopped_rule(status);
    store_status(m, status);
    return status;
  }

  auto info = m.process_info(id);
  if (!info && m.adopted_kernel(id)) {
    // An adopted kernel that ended just before the stop, not yet seen by a pass: stopped, not
    // taken for a crash afterwards.
    m.end_run(id);
    apply_stopped_rule(status);
    store_status(m, status);
    return status;
  }
  if (!info) {
    if (!had_restart) return fail(ManagerError::not_running(std::string(id)));
    apply_stopped_rule(status);
    store_status(m, status);
    return status;
  }
  return stop_recorded_pid(m, deps, id, std::move(status), info->pid, timeout_ms, outside);
}

InstanceStatus record_kernel_exit(InstanceManager& m, RuntimeDeps& deps, std::string_view id,
                                  InstanceStatus status) {
  const std::int64_t now = deps.clock->monotonic_ms();
  std::uint32_t attempts = 0;
  std::uint64_t since_last = 0;
  if (auto it = m.restarts().find(id); it != m.restarts().end()) {
    attempts = it->second.attempts;
    since_last =
        now > it->second.last_event_at ? static_cast<std::uint64_t>(now - it->second.last_event_at) : 0;
  }
  const auto decision = restart_backoff(RestartPolicy{}, attempts, since_last);
  status.restart_count = decision.next_attempts;
  status.pid.reset();
  if (decision.give_up) {
    if (auto it = m.restarts().find(id); it != m.restarts().end()) m.restarts().erase(it);
    mark_faulted(status, ErrorKind::CrashLoop);
  } else {
    InstanceManager::enter_starting(status);
    m.restarts().insert_or_assign(
        std::string(id),
        RestartRecord{now, now + static_cast<std::int64_t>(decision.delay_ms), decision.next_attempts});
  }
  store_status(m, status);
  return status;
}

std::optional<InstanceStatus> supervise_instance(InstanceManager& m, RuntimeDeps& deps, std::string_view id,
                                                 const WaitOutside& outside) {
  const std::int64_t now = deps.clock->monotonic_ms();
  auto status_or_initial = [&](std::string kernel_version) {
    auto it = m.statuses().find(id);
    return it != m.statuses().end()
               ? it->second
               : InstanceStatus::initial(std::string(id), std::move(kernel_version), now_text());
  };

  if (auto p = m.processes().find(id); p != m.processes().end()) {
    auto code = process::has_exited(p->second.child);
    if (!code) {
      auto r = m.restarts().find(id);
      if (r != m.restarts().end() && r->second.attempts != 0 && now - r->second.last_event_at > 59999) {
        r->second.attempts = 0;
        if (auto s = m.statuses().find(id); s != m.statuses().end()) s->second.restart_count = 0;
      }
      return std::nullopt;
    }
    m.processes().erase(p);
    m.end_run(id);
    InstanceStatus status = status_or_initial("");
    if (*code != 0) return record_kernel_exit(m, deps, id, std::move(status));
    if (auto r = m.restarts().find(id); r != m.restarts().end()) m.restarts().erase(r);
    apply_stopped_rule(status);
    status.restart_count = 0;
    store_status(m, status);
    return status;
  }

  if (auto r = m.restarts().find(id);
      r != m.restarts().end() && r->second.due_at && now >= *r->second.due_at) {
    r->second.due_at.reset();
    auto c = m.load_instance_config(id);
    if (!c) {
      m.restarts().erase(r);
      InstanceStatus status = InstanceStatus::initial(std::string(id), "", now_text());
      mark_faulted(status, ErrorKind::CrashLoop);
      store_status(m, status);
      return status;
    }
    InstanceStatus status = m.compute_status(*c);
    InstanceManager::enter_starting(status);
    if (!start_kernel_process(m, deps, *c, status, outside))
      return record_kernel_exit(m, deps, id, std::move(status));
    status.transition(S::Running, now_text());
    auto& record = m.restarts()[std::string(id)];
    record.last_event_at = deps.clock->monotonic_ms();
    status.restart_count = record.attempts;
    store_status(m, status);
    return status;
  }

  if (const AdoptedKernel* adopted = m.adopted_kernel(id)) {
    if (process::is_same_process(adopted->stamp.pid, adopted->stamp.start_ticks)) return std::nullopt;
    // A stop of ours ends the run itself, so this one ended unasked. Its exit status went to the
    // process that reaped it, not to us: it is taken for a crash, as a kernel of ours ending with
    // a failure is.
    InstanceStatus status = status_or_initial(adopted->record.kernel_version);
    m.end_run(id);
    return record_kernel_exit(m, deps, id, std::move(status));
  }

  auto c = m.load_instance_config(id);
  if (!c) return std::nullopt;
  const std::uint32_t pid = c->runtime.pid;
  if (pid == 0 || is_recorded_kernel(m.store(), id, pid)) return std::nullopt;
  m.end_run(id);
  InstanceStatus status = status_or_initial(c->kernel_version);
  apply_stopped_rule(status);
  store_status(m, status);
  return status;
}

Result<void, ManagerError> delete_instance(InstanceManager& m, std::string_view id) {
  // The caller stops the kernel first, with its lock released for the wait.
  if (m.processes().count(id)) return fail(ManagerError::already_running(std::string(id)));
  std::optional<config::SecretRef> secret;
  if (auto c = m.load_instance_config(id)) {
    if (auto ref = config::SecretRef::parse(c->network.secret_ref)) secret = std::move(*ref);
  }
  // An adopted kernel's record goes with its instance: nothing is told of it afterwards.
  if (m.adopted_kernel(id)) m.end_run(id);
  (void)m.ports().release_ports(id);
  if (auto it = m.statuses().find(id); it != m.statuses().end()) m.statuses().erase(it);
  m.forget_instance_caches(id);
  if (auto it = m.restarts().find(id); it != m.restarts().end()) m.restarts().erase(it);
  if (auto gone = m.store().delete_instance_dir(id); !gone)
    return fail(ManagerError::store(std::move(gone).error()));
  // Only now: while the folder may still be there, the instance must still be able to start.
  if (secret) (void)m.secrets().remove(*secret);
  return {};
}

Result<PollPlan, ManagerError> plan_poll(InstanceManager& m, RuntimeDeps& deps, std::string_view id) {
  if (m.in_transition(id)) return fail(ManagerError::not_running(std::string(id)));
  QRB_ASSIGN(rpc::RpcContext ctx, m.rpc_context(id));
  return PollPlan{std::string(id), std::move(ctx), m.run_serial(id), deps.cli};
}

PollFetch fetch_poll(const PollPlan& plan) {
  PollFetch f;
  f.rows = rpc::rpc_peers(plan.ctx, *plan.runner);
  if (f.rows) {
    if (auto stats = rpc::rpc_stats(plan.ctx, *plan.runner)) f.stats = *stats;
  }
  return f;
}

Result<PollResult, ManagerError> apply_poll(InstanceManager& m, RuntimeDeps& deps, const PollPlan& plan,
                                            PollFetch fetch) {
  const std::string& id = plan.id;
  // A kernel that ended or was replaced while the tool ran: its answers describe no live run.
  if (m.run_serial(id) != plan.run || m.in_transition(id) || !m.is_running(id))
    return fail(ManagerError::not_running(id));
  if (!fetch.rows) {
    const auto& err = fetch.rows.error();
    if (!err.portal_unreachable()) return fail(ManagerError::internal(err.to_string()));
    if (auto s = m.statuses().find(id); s != m.statuses().end() && s->second.state == S::Running)
      s->second.rpc_unreachable = true;
    return fail(ManagerError::kind(ErrorKind::RpcUnreachable, err.to_string()));
  }
  const auto& rows = *fetch.rows;

  rpc::PeerMap previous;
  if (auto it = m.peer_cache().find(id); it != m.peer_cache().end())
    for (const auto& [key, row] : it->second) previous.emplace(key, rpc::classify_peer(row));

  const std::int64_t now = deps.clock->monotonic_ms();
  auto refreshed = m.full_refresh_at().find(id);
  const bool full = refreshed == m.full_refresh_at().end() || now - refreshed->second >= kFullRefreshMs;
  if (full) m.full_refresh_at().insert_or_assign(id, now);

  PollResult result;
  auto views = rpc::build_peer_views(previous, rows, full);
  result.diff = std::move(views.diff);

  double sum = 0;
  std::size_t n = 0;
  std::uint64_t tx = 0, rx = 0;
  for (const auto& row : rows) {
    if (!row.is_self && row.cost.kind != rpc::RouteCost::Kind::local && row.latency_ms &&
        std::isfinite(*row.latency_ms) && *row.latency_ms >= 0) {
      sum += *row.latency_ms;
      ++n;
    }
    tx = platform::saturating_add(tx, row.tx_bytes.value_or(0));
    rx = platform::saturating_add(rx, row.rx_bytes.value_or(0));
  }
  if (n) result.avg_latency_ms = sum / static_cast<double>(n);

  if (!fetch.stats || rpc::stats_all_zero(*fetch.stats)) {
    result.tx_total = tx;
    result.rx_total = rx;
    result.traffic_source = (tx || rx) ? TrafficSource::PeerFallback : TrafficSource::None;
  } else {
    const auto totals = rpc::stats_totals(*fetch.stats);
    result.rx_total = totals.rx;
    result.tx_total = totals.tx;
    result.traffic_source = TrafficSource::Stats;
  }

  // The cache keeps the rows behind the new topology, one per peer key.
  IdMap<rpc::PeerRow> cache;
  for (const auto& row : rows)
    if (!row.is_self) cache.insert_or_assign(rpc::peer_key(row), row);
  m.peer_cache().insert_or_assign(id, std::move(cache));
  if (auto s = m.statuses().find(id); s != m.statuses().end()) s->second.rpc_unreachable = false;
  return result;
}

Result<PollResult, ManagerError> poll_instance(InstanceManager& m, RuntimeDeps& deps, std::string_view id) {
  QRB_ASSIGN(PollPlan plan, plan_poll(m, deps, id));
  return apply_poll(m, deps, plan, fetch_poll(plan));
}

}  // namespace qrb::instance
