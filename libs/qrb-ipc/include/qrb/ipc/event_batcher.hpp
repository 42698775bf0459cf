#pragma once
// The collector's pending batch: at most one event per kind and instance, released once a
// window has passed since the first of them.
#include <cstdint>
#include <optional>
#include <vector>

#include "qrb/ipc/backend_event.hpp"
#include "qrb/rpc/records.hpp"

namespace qrb::ipc {

// Folds a newer diff into a pending one: upserts replace by key or append, removed keys are
// added once, the newer change wins per peer (an upsert then a removal removes, a removal then
// an upsert upserts), counts come from the newer diff.
void merge_topology_diff(rpc::TopologyDiff& pending, const rpc::TopologyDiff& newer);

class EventBatcher {
 public:
  // `window_ms` below 1 is raised to 1.
  explicit EventBatcher(std::int64_t window_ms);

  // `now_ms`: monotonic time of the push.
  void push(BackendEvent event, std::int64_t now_ms);
  // The whole batch once the window has passed since its first event, else nothing.
  std::vector<BackendEvent> flush_due(std::int64_t now_ms);
  // When flush_due first answers the pending batch; nothing while none is pending.
  std::optional<std::int64_t> due_at() const;
  // Everything pending, window or not (the collector stopping).
  std::vector<BackendEvent> take_all();

  bool empty() const { return pending_.empty(); }
  std::int64_t window_ms() const { return window_ms_; }

 private:
  std::vector<BackendEvent> pending_;
  std::int64_t window_ms_;
  std::optional<std::int64_t> first_at_;
};

}  // namespace qrb::ipc
