/*
 * Holds the plain records that decoded answers are turned into, and lists how some of them map to
 * JSON. The decoders fill the node, route, peer row and counter records; peer rows then become
 * topology peers, and comparing two polls of those gives a diff. An empty optional means that no
 * usable value was reported, which is not the same as zero. The macro lists at the end have to be
 * kept in step with the types above them.
 */
#pragma once
// What the control tool's answers become: node, routes, peer rows, counters, topology.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "qrb/config/fields.hpp"
#include "qrb/config/text_variant.hpp"

namespace qrb::rpc {

using Json = nlohmann::json;

// How a peer or route is reached; `unknown` keeps whatever the kernel said.
struct RouteCost {
  enum class Kind { local, p2p, relay, unknown };
  Kind kind = Kind::unknown;
  std::string text;  // only for `unknown`

  static RouteCost local() { return {Kind::local, {}}; }
  static RouteCost p2p() { return {Kind::p2p, {}}; }
  static RouteCost relay() { return {Kind::relay, {}}; }
  static RouteCost unknown(std::string text) { return {Kind::unknown, std::move(text)}; }
  bool operator==(const RouteCost&) const = default;
};

// The kernel's NAT classes by their numbers 0..9; `other` carries anything else.
struct NatType {
  // The order is part of the decoding: nat_from_number casts 0..9 straight to this enum, so 3
  // becomes full_cone, while 10 becomes `other` with the text "10". An enumerator inserted among
  // the first ten would give the numbers after it the wrong class.
  enum class Kind {
    unknown,
    open_internet,
    no_pat,
    full_cone,
    restricted,
    port_restricted,
    symmetric,
    sym_udp_firewall,
    symmetric_easy_inc,
    symmetric_easy_dec,
    other
  };
  Kind kind = Kind::unknown;
  std::string text;  // only for `other`
  bool operator==(const NatType&) const = default;
};

struct NodeInfo {
  std::optional<std::string> hostname;
  std::optional<std::string> ipv4;
  std::optional<std::string> ipv4_cidr;
  std::optional<std::string> peer_id;
  std::optional<std::string> version;
  NatType nat_type;
  std::optional<std::string> public_ip;
  std::optional<std::string> inst_id;
  std::vector<std::string> listeners;
  std::vector<std::string> proxy_cidrs;
};

struct RouteView {
  std::optional<std::string> ipv4;
  std::optional<std::string> hostname;
  std::vector<std::string> proxy_cidrs;
  std::optional<std::string> next_hop_ipv4;
  std::optional<std::string> next_hop_hostname;
  // When the row names no cost it is worked out: path_len 0 means local, then a next hop of
  // "local" or "direct" means local or p2p, and anything else is relay.
  RouteCost cost;
  // Also 0 when the row gives no usable length, which then reads as local if the cost is missing
  // too.
  std::uint32_t path_len = 0;
  std::optional<double> next_hop_latency_ms;
  std::optional<double> path_latency_ms;
  // A copy of the entire row, so it stays valid after the answer's tree is gone.
  std::optional<Json> raw;
};

// One element of the peer answer; only the poll reads it.
struct PeerRow {
  std::optional<double> latency_ms;
  std::optional<std::uint64_t> rx_bytes;
  std::optional<std::uint64_t> tx_bytes;
  std::optional<std::string> hostname;
  std::optional<std::string> ipv4;
  std::optional<std::string> peer_id;
  std::optional<std::string> tunnel_proto;
  RouteCost cost;
  // A boolean member of the row decides; without one, a local cost marks the row as this node.
  bool is_self = false;
};

// Named after the kernel statistics they are read from; 0 when not reported.
struct StatsCounters {
  // decode_stats assigns rather than adds, so the last element of a given name wins. stats_totals
  // chooses for each direction alone: self_rx 0 with rx 500 gives 500, self_rx 700 with rx 500
  // gives 700.
  std::uint64_t traffic_bytes_self_rx = 0;
  std::uint64_t traffic_bytes_self_tx = 0;
  std::uint64_t traffic_bytes_rx = 0;
  std::uint64_t traffic_bytes_tx = 0;
  std::uint64_t traffic_bytes_forwarded = 0;
  std::uint64_t traffic_packets_self_rx = 0;
  std::uint64_t traffic_packets_self_tx = 0;
  // stats_all_zero compares with a default-made value, so it relies on every counter starting at
  // 0.
  bool operator==(const StatsCounters&) const = default;
};

enum class PeerRole { self_node, user, server };

struct TopologyPeer {
  std::string key;
  std::optional<std::string> hostname;
  std::optional<std::string> ipv4;
  RouteCost cost;
  std::optional<double> latency_ms;
  std::optional<std::string> tunnel_proto;
  PeerRole role = PeerRole::server;
  // Every field takes part, so a new latency alone makes a peer differ from its previous version
  // and keeps it in a partial diff.
  bool operator==(const TopologyPeer&) const = default;
};

struct TopologyDiff {
  // A partial diff leaves out unchanged peers, so an empty list does not mean that there are no
  // peers.
  std::vector<TopologyPeer> upserts;
  std::vector<std::string> removed;
  std::uint64_t online = 0;
  std::uint64_t p2p = 0;
  std::uint64_t relay = 0;
  std::uint64_t unknown = 0;
};

// Key → peer, the last topology seen for one instance.
using PeerMap = std::map<std::string, TopologyPeer>;

}  // namespace qrb::rpc

QRB_ENUM_NAMES(qrb::rpc::PeerRole, "self_node", "user", "server");

// On the wire the named variants are their names; `unknown` of RouteCost and `other` of
// NatType are objects carrying their text.
QRB_ENUM_NAMES(qrb::rpc::RouteCost::Kind, "local", "p2p", "relay", "unknown");
QRB_TEXT_VARIANT(qrb::rpc::RouteCost, kind, text, qrb::rpc::RouteCost::Kind::unknown);
// The names stand in the enumerators' order; one added or moved in the enum has to be added or
// moved here as well.
QRB_ENUM_NAMES(qrb::rpc::NatType::Kind, "unknown", "open_internet", "no_pat", "full_cone", "restricted",
               "port_restricted", "symmetric", "sym_udp_firewall", "symmetric_easy_inc", "symmetric_easy_dec",
               "other");
// NatType's own `unknown` is one of the plain names here, unlike RouteCost's, which carries the
// text.
QRB_TEXT_VARIANT(qrb::rpc::NatType, kind, text, qrb::rpc::NatType::Kind::other);

QRB_FIELDS(qrb::rpc::TopologyPeer, field("key", &qrb::rpc::TopologyPeer::key),
           field("hostname", &qrb::rpc::TopologyPeer::hostname, qrb::config::kJsonNull),
           field("ipv4", &qrb::rpc::TopologyPeer::ipv4, qrb::config::kJsonNull),
           field("cost", &qrb::rpc::TopologyPeer::cost),
           field("latency_ms", &qrb::rpc::TopologyPeer::latency_ms, qrb::config::kJsonNull),
           field("tunnel_proto", &qrb::rpc::TopologyPeer::tunnel_proto, qrb::config::kJsonNull),
           field("role", &qrb::rpc::TopologyPeer::role));
QRB_FIELDS(qrb::rpc::TopologyDiff, field("upserts", &qrb::rpc::TopologyDiff::upserts),
           field("removed", &qrb::rpc::TopologyDiff::removed),
           field("online", &qrb::rpc::TopologyDiff::online), field("p2p", &qrb::rpc::TopologyDiff::p2p),
           field("relay", &qrb::rpc::TopologyDiff::relay),
           field("unknown", &qrb::rpc::TopologyDiff::unknown));
QRB_FIELDS(qrb::rpc::NodeInfo, field("hostname", &qrb::rpc::NodeInfo::hostname, qrb::config::kJsonNull),
           field("ipv4", &qrb::rpc::NodeInfo::ipv4, qrb::config::kJsonNull),
           field("ipv4_cidr", &qrb::rpc::NodeInfo::ipv4_cidr, qrb::config::kJsonNull),
           field("peer_id", &qrb::rpc::NodeInfo::peer_id, qrb::config::kJsonNull),
           field("version", &qrb::rpc::NodeInfo::version, qrb::config::kJsonNull),
           field("nat_type", &qrb::rpc::NodeInfo::nat_type),
           field("public_ip", &qrb::rpc::NodeInfo::public_ip, qrb::config::kJsonNull),
           field("inst_id", &qrb::rpc::NodeInfo::inst_id, qrb::config::kJsonNull),
           field("listeners", &qrb::rpc::NodeInfo::listeners),
           field("proxy_cidrs", &qrb::rpc::NodeInfo::proxy_cidrs));
QRB_FIELDS(qrb::rpc::RouteView, field("ipv4", &qrb::rpc::RouteView::ipv4, qrb::config::kJsonNull),
           field("hostname", &qrb::rpc::RouteView::hostname, qrb::config::kJsonNull),
           field("proxy_cidrs", &qrb::rpc::RouteView::proxy_cidrs),
           field("next_hop_ipv4", &qrb::rpc::RouteView::next_hop_ipv4, qrb::config::kJsonNull),
           field("next_hop_hostname", &qrb::rpc::RouteView::next_hop_hostname, qrb::config::kJsonNull),
           field("cost", &qrb::rpc::RouteView::cost), field("path_len", &qrb::rpc::RouteView::path_len),
           field("next_hop_latency_ms", &qrb::rpc::RouteView::next_hop_latency_ms, qrb::config::kJsonNull),
           field("path_latency_ms", &qrb::rpc::RouteView::path_latency_ms, qrb::config::kJsonNull),
           field("raw", &qrb::rpc::RouteView::raw));
