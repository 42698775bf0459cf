#include "qrb/ipc/collector.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <optional>
#include <system_error>

#include "qrb/instance/instance_supervision.hpp"
#include "qrb/instance/kernel_stamp.hpp"
#include "qrb/ipc/event_batcher.hpp"
#include "qrb/ipc/event_stream.hpp"
#include "qrb/ipc/instance_view.hpp"
#include "qrb/ipc/monitor_queries.hpp"
#include "qrb/ipc/status_diff.hpp"

namespace qrb::ipc {
namespace {

using instance::ManagerError;

inline constexpr std::int64_t kCooldownMs = 3000;

std::int64_t clamp_ms(std::int64_t v) { return std::max<std::int64_t>(v, 0); }

void sample_one(SharedBackend::Guard& g, const std::string& id, std::vector<BackendEvent>& events) {
  BackendState& s = *g;
  if (s.manager->in_transition(id)) return;  // its start or stop reports for itself
  auto changed = instance::supervise_instance(*s.manager, s.runtime, id, g.outside());
  g.notify_settled();
  if (changed) {
    if (changed->state == InstanceState::Starting || changed->restart_count > 0)
      s.poll_cooldowns.insert_or_assign(id, static_cast<std::int64_t>(platform::stamp_ms(s.clock())));
    s.metric_histories.erase(id);
    diff_instance_status(s, id, events);
    return;
  }
  if (s.manager->has_restart_record(id)) return;
  if (auto c = s.poll_cooldowns.find(id); c != s.poll_cooldowns.end()) {
    const std::int64_t now = s.clock().now_unix_ms();
    if (now < 0 || clamp_ms(now - c->second) < kCooldownMs) return;
  }

  auto poll = poll_released(g, id);
  BackendState& after = *g;  // the same state, named again: the lock was released meanwhile
  if (!poll && poll.error().variant() == ManagerError::Variant::NotRunning) {
    // Stopped or replaced while the tool ran; the next pass sees what became of it.
    diff_instance_status(after, id, events);
    return;
  }
  if (!poll) {
    auto err = instance::instance_error_to_api(std::move(poll).error());
    auto known = after.poll_failures.find(id);
    if (known == after.poll_failures.end() || known->second != err.code) {
      after.poll_failures.insert_or_assign(id, err.code);
      record_event(after.home(), "error", "fault", id, instance_display_name(after, id),
                   err.code + " " + err.message, after.clock());
    }
    diff_instance_status(after, id, events);
    events.push_back(fault_event(id, std::move(err)));
    return;
  }

  after.poll_cooldowns.erase(id);
  if (after.poll_failures.erase(id) != 0)
    record_event(after.home(), "info", "fault", id, instance_display_name(after, id), "采样恢复，控制面可读",
                 after.clock());
  const MetricSample sample = record_poll_sample(after, id, *poll);
  const auto& history = after.metric_histories.at(id);
  MetricsTick tick{id, sample, history_rate(history), history_avg_latency(history), poll->traffic_source};
  diff_instance_status(after, id, events);
  rpc::TopologyDiff diff = take_topology(after, id, poll->diff);
  if (!diff.upserts.empty() || !diff.removed.empty()) events.push_back(topology_event(id, std::move(diff)));
  events.push_back(metrics_event(std::move(tick)));
}

}  // namespace

std::vector<BackendEvent> sample_instances(SharedBackend& backend) {
  KnownKernels fresh;
  return sample_instances(backend, fresh);
}

std::vector<BackendEvent> sample_instances(SharedBackend& backend, KnownKernels& known) {
  std::vector<BackendEvent> events;
  // The kernels of earlier runs are found before the lock is taken (the store needs none), so
  // the pass holds the lock only for the runtime's own bookkeeping. Only the profiles of running
  // kernels are read, whatever the number of stored instances; those this run started or adopted
  // are watched anyway, so their stamps and profiles are not read for it.
  std::optional<config::ConfigStore> store;
  std::vector<std::string> watched;
  {
    auto g = backend.lock();
    store.emplace(g->store);
    for (const auto& [id, kp] : g->manager->processes()) watched.push_back(id);
    for (const auto& [id, adopted] : g->manager->adopted_kernels()) watched.push_back(id);
  }
  std::sort(watched.begin(), watched.end());
  watched.erase(std::unique(watched.begin(), watched.end()), watched.end());
  std::vector<std::string> recorded;
  if (++known.passes_since_list >= KnownKernels::kFullListEvery) {
    known.passes_since_list = 0;
    recorded = instance::recorded_kernel_ids(*store, watched);
    known.seen = recorded;
  } else {
    recorded = instance::recorded_kernel_ids_among(*store, known.seen, watched);
  }
  // A kernel this run watches is looked for among the others once it leaves the runtime's tables.
  std::vector<std::string> seen;
  std::set_union(recorded.begin(), recorded.end(), watched.begin(), watched.end(), std::back_inserter(seen));
  known.seen = std::move(seen);
  auto g = backend.lock();
  // Found once, then watched through a record of its own, so its end is told within a pass.
  for (const auto& id : recorded) g->manager->adopt_kernel(id);
  const auto ids = g->manager->supervised_among_recorded(std::move(recorded));
  for (const auto& id : ids) sample_one(g, id, events);
  return events;
}

void run_collector(SharedBackend& backend, std::int64_t interval_ms, std::int64_t window_ms, EventSink& sink,
                   const CollectorWait& wait, platform::Clock& clock) {
  const std::int64_t interval = std::max(interval_ms, kCollectorMinIntervalMs);
  EventBatcher batcher(window_ms);
  KnownKernels known;
  std::int64_t next_tick = clock.monotonic_ms();
  for (bool stopping = wait(0); !stopping;) {
    const std::int64_t turn = clock.monotonic_ms();
    if (turn >= next_tick) {
      std::vector<BackendEvent> events;
      platform::run_caught("采样", [&] { events = sample_instances(backend, known); });
      for (auto& e : events) batcher.push(std::move(e), clock.monotonic_ms());
      next_tick = turn + interval;
    }
    if (auto due = batcher.flush_due(clock.monotonic_ms()); !due.empty()) forward_events(sink, due);
    // Nothing else is due before the next pass or the pending batch's release.
    std::int64_t wake_at = next_tick;
    if (auto release = batcher.due_at()) wake_at = std::min(wake_at, *release);
    stopping = wait(wake_at - clock.monotonic_ms());
  }
  if (!batcher.empty()) forward_events(sink, batcher.take_all());
}

Result<CollectorHandle, std::string> start_collector(SharedBackend& backend, std::int64_t interval_ms,
                                                     std::int64_t window_ms,
                                                     std::shared_ptr<EventSink> sink) {
  return platform::StopThread::start(
      "quorbel-collect", [&backend, interval_ms, window_ms, sink](const platform::StopSignal& stop) {
        platform::Clock& clock = *backend.lock()->runtime.clock;
        run_collector(
            backend, interval_ms, window_ms, *sink, [&stop](std::int64_t ms) { return stop.wait_for(ms); },
            clock);
      });
}

}  // namespace qrb::ipc
