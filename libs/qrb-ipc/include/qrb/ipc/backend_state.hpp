#pragma once
// The state behind the backend's one mutex: the store, the instance manager and the
// collector's per-instance maps that the instance operations keep consistent.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qrb/config/config_store.hpp"
#include "qrb/instance/instance_manager.hpp"
#include "qrb/instance/instance_supervision.hpp"
#include "qrb/instance/runtime_deps.hpp"
#include "qrb/ipc/api_metrics.hpp"
#include "qrb/ipc/system_tools.hpp"
#include "qrb/platform/clock.hpp"

namespace qrb::ipc {

// The traffic series of one instance, oldest first, at most `limit` samples. Only what the
// instance operations need; the rate and latency readers belong to the collector.
struct MetricsHistory {
  std::size_t limit = 300;
  std::deque<MetricSample> samples;
  void push(MetricSample s) {
    samples.push_back(std::move(s));
    while (samples.size() > limit) samples.pop_front();
  }
};

inline constexpr std::size_t kMetricsHistoryLimit = 300;

struct BackendState {
  explicit BackendState(config::ConfigStore s) : store(std::move(s)) {}

  config::ConfigStore store;
  std::unique_ptr<instance::InstanceManager> manager;
  instance::RuntimeDeps runtime;
  SystemTools system;
  std::map<std::string, MetricsHistory> metric_histories;
  std::map<std::string, instance::InstanceStatus> last_statuses;
  std::map<std::string, std::int64_t> poll_cooldowns;  // unix ms from which polling pauses 3000 ms
  std::map<std::string, TrafficSource> traffic_sources;
  std::map<std::string, std::string> poll_failures;

  const std::filesystem::path& home() const { return store.home(); }
  platform::Clock& clock() const { return *runtime.clock; }

  // Drops what the collector gathered about a run of the instance (not its last status).
  void forget_samples(const std::string& id) {
    metric_histories.erase(id);
    poll_cooldowns.erase(id);
    traffic_sources.erase(id);
    poll_failures.erase(id);
  }
};

// The state with the mutex every operation takes for its whole run.
class SharedBackend {
 public:
  explicit SharedBackend(std::unique_ptr<BackendState> state) : state_(std::move(state)) {}

  class Guard {
   public:
    Guard(std::mutex& mu, BackendState& s) : lock_(mu), state_(&s) {}
    BackendState& operator*() const { return *state_; }
    BackendState* operator->() const { return state_; }
    void unlock() { lock_.unlock(); }

   private:
    std::unique_lock<std::mutex> lock_;
    BackendState* state_;
  };

  Guard lock() { return Guard(mu_, *state_); }

  // For the kernel download and catalog, which lock only around their short store steps and
  // reach the store and manager (never replaced after start-up) outside them.
  std::mutex& mutex() { return mu_; }
  BackendState& unguarded() { return *state_; }

 private:
  std::mutex mu_;
  std::unique_ptr<BackendState> state_;
};

}  // namespace qrb::ipc
