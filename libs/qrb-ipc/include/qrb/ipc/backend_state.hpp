#pragma once
// The state behind the backend's one mutex: the store, the instance manager and the
// collector's per-instance maps that the instance operations keep consistent.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/config_store.hpp"
#include "qrb/instance/instance_manager.hpp"
#include "qrb/instance/instance_supervision.hpp"
#include "qrb/instance/runtime_deps.hpp"
#include "qrb/ipc/api_metrics.hpp"
#include "qrb/ipc/event_stream.hpp"
#include "qrb/ipc/metrics_history.hpp"
#include "qrb/ipc/system_tools.hpp"
#include "qrb/kernel/kernel_backend.hpp"
#include "qrb/platform/clock.hpp"
#include "qrb/platform/file_lock.hpp"
#include "qrb/rpc/records.hpp"

namespace qrb::ipc {

struct BackendState {
  explicit BackendState(config::ConfigStore s) : store(std::move(s)) {}

  // The home is this backend's alone while it runs. First, so it is let go only after the
  // instances are stopped and every file is written.
  platform::ExclusiveFileLock home_lock;
  config::ConfigStore store;
  std::unique_ptr<instance::InstanceManager> manager;
  instance::RuntimeDeps runtime;
  SystemTools system;
  std::map<std::string, MetricsHistory> metric_histories;
  std::map<std::string, instance::InstanceStatus> last_statuses;
  std::map<std::string, std::int64_t> poll_cooldowns;  // unix ms from which polling pauses 3000 ms
  std::map<std::string, TrafficSource> traffic_sources;
  std::map<std::string, std::string> poll_failures;
  // Peer changes a query's poll found before the collector did; its next topology event
  // carries them, since the poll already moved the peer baseline past them.
  std::map<std::string, rpc::TopologyDiff> pending_topology;
  LastEventTimes last_event_times;
  // Instances of the last run not yet started again (resume_queued works through them).
  std::vector<std::string> resume_queue;
  // The exit's snapshot is written (take_exit_snapshot); later exit paths leave it as it is.
  bool exit_snapshot_taken = false;

  const std::filesystem::path& home() const { return store.home(); }
  platform::Clock& clock() const { return *runtime.clock; }

  // Drops what the collector and the runtime gathered about a run of the instance (not its
  // last status): after a stop, a restart or a removal, the next run starts from nothing.
  void forget_run(const std::string& id) {
    metric_histories.erase(id);
    poll_cooldowns.erase(id);
    traffic_sources.erase(id);
    poll_failures.erase(id);
    pending_topology.erase(id);
    if (manager) manager->forget_instance_caches(id);
  }
};

// The state with the mutex every operation takes. Waits on a child program (a stop, the start
// check, a control-tool call) happen with the mutex released: an operation takes what the wait
// needs, releases the lock for the wait, and checks the run it looked at is still there after.
class SharedBackend {
 public:
  explicit SharedBackend(std::unique_ptr<BackendState> state) : state_(std::move(state)) {}

  class Released;

  class Guard {
   public:
    Guard(SharedBackend& owner) : lock_(owner.mu_), owner_(&owner) {}
    BackendState& operator*() const { return *owner_->state_; }
    BackendState* operator->() const { return owner_->state_.get(); }
    // Waits (lock released meanwhile) until no start or stop of the instance is under way,
    // so operations on one instance still happen one after the other. Rechecks now and then,
    // so a wake-up that never comes costs time, not a hang.
    void wait_settled(std::string_view id) {
      auto settled = [&] { return !owner_->state_->manager || !owner_->state_->manager->in_transition(id); };
      while (!settled()) owner_->settled_.wait_for(lock_, std::chrono::milliseconds(50));
    }
    // Wakes those waiting for an instance to settle; call after a start or stop returned.
    void notify_settled() { owner_->settled_.notify_all(); }
    // For the runtime's waits on child programs: the lock is released around each of them.
    instance::WaitOutside outside() {
      return [this](const std::function<void()>& wait) {
        Released released(*this);
        wait();
      };
    }

   private:
    friend class Released;
    std::unique_lock<std::mutex> lock_;
    SharedBackend* owner_;
  };

  // The lock released for the lifetime of this scope, taken again when it ends, also when the
  // wait throws: whatever is unwound after it (a transition scope, the guard) finds it held.
  class Released {
   public:
    explicit Released(Guard& g) : lock_(g.lock_) { lock_.unlock(); }
    ~Released() { lock_.lock(); }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

   private:
    std::unique_lock<std::mutex>& lock_;
  };

  Guard lock() { return Guard(*this); }

  // For the kernel download and catalog, which run without the lock and take it only for
  // their short store and timeline steps.
  kernel::LockedSteps locked_steps() {
    return [this](const std::function<void()>& step) {
      auto g = lock();
      step();
    };
  }

  // Held by an access-rule apply from reading the book to the end of nft, so two applies end
  // in the order they read and the firewall is left on the newer book. Taken before the lock.
  std::unique_lock<std::mutex> firewall_turn() { return std::unique_lock(firewall_mu_); }

 private:
  std::mutex mu_;
  std::mutex firewall_mu_;
  std::condition_variable settled_;
  std::unique_ptr<BackendState> state_;
};

}  // namespace qrb::ipc
