#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <vector>

#include "qrb/config/text.hpp"
#include "qrb/rpc/decode.hpp"

namespace qrb::rpc {
namespace {

const Json* member(const Json& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

// The first of a row's members that is there and no placeholder.
const Json* first_row_member(const Json& v, Names names) {
  for (auto n : names)
    if (const Json* m = member(v, n); m && !is_placeholder(*m)) return m;
  return nullptr;
}

std::optional<std::uint64_t> non_negative_integer(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A whole decimal text with an optional leading "+"; newer kernels write 64-bit integers so.
std::optional<std::uint64_t> decimal_text(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string_view s = v.get_ref<const std::string&>();
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return n;
}

NatType nat_from_number(std::uint64_t n) {
  if (n <= 9) return {static_cast<NatType::Kind>(n), {}};
  return {NatType::Kind::other, std::to_string(n)};
}

// One NAT member of stun_info: its number, as a number or a decimal text, or (newer kernels)
// the class's name. Anything else is unusable.
std::optional<NatType> stun_nat_member(const Json& t) {
  if (auto n = non_negative_integer(t)) return nat_from_number(*n);
  if (auto n = decimal_text(t)) return nat_from_number(*n);
  if (t.is_string()) {
    NatType named = parse_nat_type(t.get_ref<const std::string&>());
    if (named.kind != NatType::Kind::other &&
        !qrb::config::trim_unicode(t.get_ref<const std::string&>()).empty())
      return named;
  }
  return std::nullopt;
}

// The node's NAT class under stun_info: the UDP one, which hole punching depends on; the TCP
// class is another property and never stands in for it. A missing UDP member is `unknown`, as
// newer kernels drop a zero one, so both serialisations of one node give the same answer. No
// stun_info, or a UDP member in no usable form, gives nothing.
std::optional<NatType> stun_nat_type(const Json& v) {
  const Json* stun = member(v, "stun_info");
  if (!stun || !stun->is_object()) return std::nullopt;
  const Json* udp = member(*stun, "udp_nat_type");
  if (!udp) return NatType{};
  return stun_nat_member(*udp);
}

std::optional<std::string> stun_public_ip(const Json& v) {
  const Json* stun = member(v, "stun_info");
  if (!stun) return std::nullopt;
  const Json* ip = member(*stun, "public_ip");
  if (!ip) return std::nullopt;
  if (ip->is_array()) {
    for (const auto& e : *ip) {
      if (!e.is_string()) continue;
      const auto& s = e.get_ref<const std::string&>();
      if (!s.empty() && s.find(':') == std::string::npos) return s;
    }
    return std::nullopt;
  }
  if (ip->is_string() && !ip->get_ref<const std::string&>().empty()) return ip->get<std::string>();
  return std::nullopt;
}

// The members a peer row is read from, each field's in the order they are tried.
constexpr std::string_view kPeerCost[] = {"cost", "route_cost", "link"};
constexpr std::string_view kPeerSelf[] = {"is_self", "self"};
constexpr std::string_view kPeerHostname[] = {"hostname", "host_name", "name"};
constexpr std::string_view kPeerIpv4[] = {"ipv4", "ip", "virtual_ipv4"};
constexpr std::string_view kPeerId[] = {"peer_id", "id", "peerid"};
constexpr std::string_view kPeerProto[] = {"tunnel_proto", "proto", "protocol"};
constexpr std::string_view kPeerLatency[] = {"lat_ms", "latency_ms", "latency", "rtt_ms"};
constexpr std::string_view kPeerRx[] = {"rx_bytes", "rx", "rx_byte"};
constexpr std::string_view kPeerTx[] = {"tx_bytes", "tx", "tx_byte"};
// One field's names, in the order they are tried.
using FieldNames = std::span<const std::string_view>;
constexpr FieldNames kPeerFields[] = {kPeerCost,  kPeerIpv4,    kPeerSelf, kPeerHostname, kPeerId,
                                      kPeerProto, kPeerLatency, kPeerRx,   kPeerTx};
const Names kPeerLists = {"peers", "peer"};

// Every name of kPeerFields has a place: the fields' names one after the other, in order. The
// places a row's members are kept in, and the longest name the look-up by length holds.
constexpr std::size_t kPeerNameCapacity = 32;
constexpr std::size_t kLongestPeerName = 16;

constexpr std::size_t peer_name_count() {
  std::size_t count = 0;
  for (FieldNames field : kPeerFields) count += field.size();
  return count;
}
constexpr std::size_t longest_peer_name() {
  std::size_t longest = 0;
  for (FieldNames field : kPeerFields)
    for (auto n : field) longest = std::max(longest, n.size());
  return longest;
}
static_assert(peer_name_count() <= kPeerNameCapacity, "more peer member names than kPeerNameCapacity");
static_assert(longest_peer_name() <= kLongestPeerName, "a peer member name longer than kLongestPeerName");

// The place of a row member's name, or -1 when no field reads it. Every row member is asked
// about on every pass: it is compared only with the names of its length.
int peer_name_place(std::string_view m) {
  struct Named {
    std::string_view name;
    int place;
  };
  static const auto by_length = [] {
    std::array<std::vector<Named>, kLongestPeerName + 1> t;
    int place = 0;
    for (FieldNames field : kPeerFields)
      for (auto n : field) t[n.size()].push_back({n, place++});
    return t;
  }();
  if (m.empty() || m.size() > kLongestPeerName) return -1;
  for (const auto& [n, place] : by_length[m.size()])
    if (n[0] == m[0] && n == m) return place;
  return -1;
}

bool reads_peer_member(std::string_view m) { return peer_name_place(m) >= 0; }

// A row's members by the place of their names, found in one walk over the row instead of one
// look-up per name tried.
class PeerMembers {
 public:
  explicit PeerMembers(const Json& row) {
    if (!row.is_object()) return;
    for (const auto& [name, value] : row.get_ref<const Json::object_t&>())
      if (const int place = peer_name_place(name); place >= 0) at_[static_cast<std::size_t>(place)] = &value;
  }
  // The members of `field` (one of kPeerFields), in its order.
  Members of(FieldNames field) const {
    std::size_t first = 0;
    for (FieldNames f : kPeerFields) {
      if (f.data() == field.data()) break;
      first += f.size();
    }
    return Members(at_).subspan(first, field.size());
  }

 private:
  std::array<const Json*, kPeerNameCapacity> at_{};
};

constexpr std::string_view kStatName = "name";
constexpr std::string_view kStatValue = "value";
const Names kStatsLists = {"stats"};

bool reads_stat_member(std::string_view m) { return m == kStatName || m == kStatValue; }

}  // namespace

const AnswerShape kPeerAnswer{kPeerLists, reads_peer_member};
const AnswerShape kStatsAnswer{kStatsLists, reads_stat_member};

namespace {

// `has_members`: an object answer is no empty one.
Result<std::vector<const Json*>, RpcError> pick_list_of(const Json& v, Names names, bool has_members) {
  std::vector<const Json*> out;
  if (v.is_array()) {
    for (const auto& e : v) out.push_back(&e);
    return out;
  }
  if (v.is_object() && has_members) {
    auto try_names = [&](Names ns) -> bool {
      for (auto n : ns) {
        const Json* m = member(v, n);
        if (m && m->is_array()) {
          for (const auto& e : *m) out.push_back(&e);
          return true;
        }
      }
      return false;
    };
    if (!try_names(names)) try_names(kFallbackLists);
    return out;
  }
  return fail(RpcError::decode("expected array or object containing a list",
                               text_head(v.dump(-1, ' ', false, Json::error_handler_t::replace))));
}

}  // namespace

Result<std::vector<const Json*>, RpcError> pick_list(const Json& v, Names names) {
  return pick_list_of(v, names, !v.empty());
}

Result<std::vector<const Json*>, RpcError> pick_list(const ShapedAnswer& answer, Names names) {
  return pick_list_of(answer.tree, names, answer.had_members);
}

ShapedAnswer ShapedAnswer::whole(Json tree) {
  const bool had_members = tree.is_object() && !tree.empty();
  return ShapedAnswer{std::move(tree), had_members};
}

NodeInfo decode_node_info(const Json& v) {
  NodeInfo n;
  if (auto nat = stun_nat_type(v)) {
    n.nat_type = *nat;
  } else if (auto t = text_field(v, {"udp_stun_type", "nat_type", "stun_type"})) {
    n.nat_type = parse_nat_type(*t);
  }
  n.public_ip = stun_public_ip(v);
  if (!n.public_ip) n.public_ip = text_field(v, {"public_ip", "public_addr"});
  if (auto addr = text_field(v, {"ipv4_addr", "ipv4", "ip", "virtual_ipv4", "address"})) {
    n.ipv4_cidr = *addr;
    n.ipv4 = std::string(qrb::config::trim_unicode(std::string_view(*addr).substr(0, addr->find('/'))));
  }
  n.hostname = text_field(v, {"hostname", "host_name", "name"});
  n.peer_id = text_field(v, {"peer_id", "id", "peerid"});
  n.version = text_field(v, {"version", "core_version"});
  n.inst_id = text_field(v, {"inst_id", "instance_id"});
  n.listeners = list_field(v, "listeners", "listener");
  n.proxy_cidrs = list_field(v, "proxy_cidrs", "proxy_networks");
  // No copy of the answer is kept: its `config` member is the kernel's whole configuration,
  // network secret included.
  return n;
}

PeerRow decode_peer_row(const Json& e) {
  const PeerMembers members(e);
  PeerRow r;
  const Json* cost = nullptr;
  for (const Json* m : members.of(kPeerCost))
    if (m && !is_placeholder(*m)) {
      cost = m;
      break;
    }
  r.cost = cost ? parse_route_cost(*cost) : RouteCost::unknown("");
  const Members self = members.of(kPeerSelf);
  const Json* is_self = self[0];
  if (!is_self || !is_self->is_boolean()) is_self = self[1];
  r.is_self =
      (is_self && is_self->is_boolean()) ? is_self->get<bool>() : r.cost.kind == RouteCost::Kind::local;
  r.hostname = row_text_field(members.of(kPeerHostname));
  r.ipv4 = row_text_field(members.of(kPeerIpv4));
  r.peer_id = row_text_field(members.of(kPeerId));
  r.tunnel_proto = row_text_field(members.of(kPeerProto));
  r.latency_ms = number_field(members.of(kPeerLatency));
  r.rx_bytes = byte_count_field(members.of(kPeerRx));
  r.tx_bytes = byte_count_field(members.of(kPeerTx));
  return r;
}

RouteView decode_route_view(const Json& e) {
  RouteView r;
  const Json* len = member(e, "path_len");
  if (!len) len = member(e, "path_len_lat_first");
  if (len)
    if (auto n = non_negative_integer(*len)) r.path_len = static_cast<std::uint32_t>(*n);
  const auto next_hop = row_text_field(e, {"next_hop_hostname", "next_hop_ipv4", "next_hop"});
  if (const Json* cost = first_row_member(e, {"cost", "route_cost"})) {
    r.cost = parse_route_cost(*cost);
  } else if (r.path_len == 0) {
    r.cost = RouteCost::local();
  } else if (next_hop && iequals(*next_hop, "local")) {
    r.cost = RouteCost::local();
  } else if (next_hop && iequals(*next_hop, "direct")) {
    r.cost = RouteCost::p2p();
  } else {
    r.cost = RouteCost::relay();
  }
  r.ipv4 = row_text_field(e, {"ipv4", "ip", "virtual_ipv4"});
  r.hostname = row_text_field(e, {"hostname", "host_name"});
  r.next_hop_ipv4 = row_text_field(e, {"next_hop_ipv4", "next_hop", "nexthop"});
  r.next_hop_hostname = row_text_field(e, {"next_hop_hostname"});
  r.proxy_cidrs = row_list_field(e, "proxy_cidrs", "proxy_networks");
  r.next_hop_latency_ms = number_field(e, {"next_hop_lat", "next_hop_latency"});
  r.path_latency_ms = number_field(e, {"path_latency", "path_lat_first"});
  r.raw = e;
  return r;
}

StatsCounters decode_stats(const std::vector<const Json*>& elements) {
  StatsCounters s;
  struct Slot {
    std::string_view name;
    std::uint64_t StatsCounters::*counter;
  };
  static constexpr Slot kSlots[] = {
      {"traffic_bytes_self_rx", &StatsCounters::traffic_bytes_self_rx},
      {"traffic_bytes_self_tx", &StatsCounters::traffic_bytes_self_tx},
      {"traffic_bytes_rx", &StatsCounters::traffic_bytes_rx},
      {"traffic_bytes_tx", &StatsCounters::traffic_bytes_tx},
      {"traffic_bytes_forwarded", &StatsCounters::traffic_bytes_forwarded},
      {"traffic_packets_self_rx", &StatsCounters::traffic_packets_self_rx},
      {"traffic_packets_self_tx", &StatsCounters::traffic_packets_self_tx},
  };
  for (const Json* e : elements) {
    const Json* name = member(*e, kStatName);
    if (!name || !name->is_string()) continue;
    const Json* value = member(*e, kStatValue);
    std::uint64_t n = 0;
    if (value) n = non_negative_integer(*value).value_or(decimal_text(*value).value_or(0));
    for (const auto& slot : kSlots)
      if (slot.name == name->get_ref<const std::string&>()) s.*slot.counter = n;
  }
  return s;
}

bool stats_all_zero(const StatsCounters& s) { return s == StatsCounters{}; }

TrafficTotals stats_totals(const StatsCounters& s) {
  return {s.traffic_bytes_self_rx ? s.traffic_bytes_self_rx : s.traffic_bytes_rx,
          s.traffic_bytes_self_tx ? s.traffic_bytes_self_tx : s.traffic_bytes_tx};
}

}  // namespace qrb::rpc
