#pragma once
// The collector: one background thread that supervises and samples every running instance
// once per interval and sends what changed, batched, to an event sink.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qrb/ipc/backend_event.hpp"
#include "qrb/ipc/backend_state.hpp"
#include "qrb/platform/background.hpp"
#include "qrb/platform/clock.hpp"

namespace qrb::ipc {

inline constexpr std::int64_t kCollectorIntervalMs = 1000;
inline constexpr std::int64_t kCollectorWindowMs = 200;
inline constexpr std::int64_t kCollectorMinIntervalMs = 20;

// Owns the thread; releasing it (or stop()) asks the thread to end and waits for it. The
// events still pending then are forwarded first.
using CollectorHandle = platform::StopThread;

// Starts the thread "quorbel-collect" (the system keeps 15 characters of a thread's name).
// `backend` and `sink` must outlive the handle. The shell passes kCollectorIntervalMs and
// kCollectorWindowMs. Fails with the system's text when the thread cannot be made.
Result<CollectorHandle, std::string> start_collector(SharedBackend& backend, std::int64_t interval_ms,
                                                     std::int64_t window_ms, std::shared_ptr<EventSink> sink);

// How the loop waits between its turns: up to `ms` (not at all when 0 or less), less when a stop
// is asked; true once it is.
using CollectorWait = std::function<bool(std::int64_t ms)>;

// The thread's loop, run until `wait` answers a stop. Between turns it sleeps until the next pass
// or the pending batch's release, whichever is first; `clock` tells the time (tests hand in their
// own clock and wait).
void run_collector(SharedBackend& backend, std::int64_t interval_ms, std::int64_t window_ms, EventSink& sink,
                   const CollectorWait& wait, platform::Clock& clock);

// One pass: reaps and restarts through the runtime, polls the instances due, and answers the
// events in order (per instance: its status change, then topology, then metrics or fault).
// The lock is released while a control tool runs.
std::vector<BackendEvent> sample_instances(SharedBackend& backend);

// What the collector's passes know of the kernels this run did not start. While the home is held
// by one backend, such a kernel can only be one an earlier run left, so a pass looks at every
// stored instance only now and then (kFullListEvery) and otherwise checks the instances it has
// seen running.
struct KnownKernels {
  static constexpr int kFullListEvery = 30;
  int passes_since_list = kFullListEvery;
  std::vector<std::string> seen;  // sorted
};

// The collector's pass: as above, with what earlier passes learnt.
std::vector<BackendEvent> sample_instances(SharedBackend& backend, KnownKernels& known);

}  // namespace qrb::ipc
