#include "qrb/ipc/event_batcher.hpp"

#include <algorithm>
#include <utility>

namespace qrb::ipc {

void merge_topology_diff(rpc::TopologyDiff& pending, const rpc::TopologyDiff& newer) {
  auto drop_upsert = [&](const std::string& key) {
    std::erase_if(pending.upserts, [&](const rpc::TopologyPeer& p) { return p.key == key; });
  };
  // The newer diff decides each peer it names: its removals take out a pending upsert of the
  // same peer, and its upserts take back a pending removal. Otherwise a peer upserted and
  // then removed would stay on screen forever.
  for (const auto& key : newer.removed) {
    drop_upsert(key);
    if (std::find(pending.removed.begin(), pending.removed.end(), key) == pending.removed.end())
      pending.removed.push_back(key);
  }
  for (const auto& peer : newer.upserts) {
    std::erase(pending.removed, peer.key);
    auto it = std::find_if(pending.upserts.begin(), pending.upserts.end(),
                           [&](const rpc::TopologyPeer& p) { return p.key == peer.key; });
    if (it != pending.upserts.end())
      *it = peer;
    else
      pending.upserts.push_back(peer);
  }
  pending.online = newer.online;
  pending.p2p = newer.p2p;
  pending.relay = newer.relay;
  pending.unknown = newer.unknown;
}

EventBatcher::EventBatcher(std::int64_t window_ms) : window_ms_(std::max<std::int64_t>(window_ms, 1)) {}

void EventBatcher::push(BackendEvent event, std::int64_t now_ms) {
  if (!first_at_) first_at_ = now_ms;
  auto same = std::find_if(pending_.begin(), pending_.end(), [&](const BackendEvent& e) {
    return e.body.index() == event.body.index() && e.instance_id() == event.instance_id();
  });
  if (same == pending_.end()) {
    pending_.push_back(std::move(event));
    return;
  }
  if (auto* newer = std::get_if<TopologyEvent>(&event.body)) {
    merge_topology_diff(std::get<TopologyEvent>(same->body).diff, newer->diff);
  } else if (auto* fault = std::get_if<FaultEvent>(&event.body)) {
    std::get<FaultEvent>(same->body).error = std::move(fault->error);
  } else {
    *same = std::move(event);
  }
}

std::vector<BackendEvent> EventBatcher::flush_due(std::int64_t now_ms) {
  if (!first_at_ || now_ms - *first_at_ < window_ms_) return {};
  return take_all();
}

std::optional<std::int64_t> EventBatcher::due_at() const {
  if (!first_at_) return std::nullopt;
  return *first_at_ + window_ms_;
}

std::vector<BackendEvent> EventBatcher::take_all() {
  first_at_.reset();
  return std::exchange(pending_, {});
}

}  // namespace qrb::ipc
