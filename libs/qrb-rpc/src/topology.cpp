/*
 * Rows from the peer table become keyed peers with a role, and each new set is compared with the
 * previous one to say what changed. build_peer_views runs the non-self rows through classify_peer,
 * which takes its key from peer_key, then collects upserts, removals and counts per route kind.
 * The caller passes the previous map in; nothing is kept between calls.
 */
#include "qrb/rpc/topology.hpp"

#include <algorithm>

#include "qrb/config/text.hpp"

namespace qrb::rpc {
namespace {

bool non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

bool names_infrastructure(const std::optional<std::string>& hostname) {
  if (!hostname) return false;
  std::string h = *hostname;
  for (char& c : h)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view word : {"server", "relay", "public"})
    if (h.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

// The prefix keeps a peer id and a hostname with the same text apart. Rows with none of the three
// values share one key.
std::string peer_key(const PeerRow& row) {
  if (non_empty(row.peer_id)) return "id:" + *row.peer_id;
  if (non_empty(row.ipv4)) return "ip:" + *row.ipv4;
  if (non_empty(row.hostname)) return "host:" + *row.hostname;
  return "unknown";
}

TopologyPeer classify_peer(const PeerRow& row) {
  TopologyPeer p{peer_key(row),  row.hostname,     row.ipv4,        row.cost,
                 row.latency_ms, row.tunnel_proto, PeerRole::server};
  if (row.cost.kind == RouteCost::Kind::local || row.is_self) {
    p.role = PeerRole::self_node;
  } else if (row.ipv4) {
    auto ip = qrb::config::trim_unicode(*row.ipv4);
    // A hostname such as "Relay-1" is lowered to "relay-1", matches "relay" and leaves the role at
    // server.
    if (!ip.empty() && ip != "-" && !names_infrastructure(row.hostname)) p.role = PeerRole::user;
  }
  return p;
}

PeerViews build_peer_views(const PeerMap& previous, const std::vector<PeerRow>& rows, bool full) {
  PeerViews out;
  auto& diff = out.diff;
  for (const auto& row : rows) {
    if (row.is_self) continue;
    TopologyPeer peer = classify_peer(row);
    switch (peer.cost.kind) {
      case RouteCost::Kind::p2p:
        ++diff.p2p;
        break;
      case RouteCost::Kind::relay:
        ++diff.relay;
        break;
      case RouteCost::Kind::unknown:
        ++diff.unknown;
        break;
      case RouteCost::Kind::local:
        break;
    }
    auto prev = previous.find(peer.key);
    const bool unchanged = !full && prev != previous.end() && prev->second == peer;
    // The map takes peer by move on the next line, so the diff must copy it first.
    if (!unchanged) diff.upserts.push_back(peer);
    out.peers.insert_or_assign(peer.key, std::move(peer));
  }
  for (const auto& [key, _] : previous)
    if (!out.peers.contains(key)) diff.removed.push_back(key);
  diff.online = out.peers.size();
  return out;
}

}  // namespace qrb::rpc
