#pragma once
// Peer rows → topology nodes, and the change set between two polls.
#include <string>
#include <utility>
#include <vector>

#include "qrb/rpc/records.hpp"

namespace qrb::rpc {

std::string peer_key(const PeerRow& row);
TopologyPeer classify_peer(const PeerRow& row);

struct PeerViews {
  PeerMap peers;
  TopologyDiff diff;
};

// `full` sends every peer; otherwise peers equal to their previous version are left out.
PeerViews build_peer_views(const PeerMap& previous, const std::vector<PeerRow>& rows, bool full);

}  // namespace qrb::rpc
