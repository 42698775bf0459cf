// Answers in the shapes the kernel's control tool prints with `-o json`: 2-space pretty JSON,
// bare arrays and objects, peer rows made of texts ("relay(2)", "18.40 MB", "12.53", "0.4%",
// "-" in the local row), numeric route members, `stats` as {name, value, labels}.
//
// QRB_STANDIN_ANSWERS=newer gives the serialisation of newer kernel builds for `node` and
// `stats`: 64-bit integers as texts, enumerations by name, zero, false and empty members left out.
// QRB_STANDIN_NAT="<udp>,<tcp>" sets the node's NAT class numbers (default 5,0).
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "control_plane.hpp"

namespace qrb::standin {
namespace {

using Json = nlohmann::ordered_json;

// What `node` reports as `config` until the core has read its own file.
std::string& node_config() {
  static std::string text =
      "instance_name = \"standin\"\n\n[network_identity]\nnetwork_name = \"team\"\n"
      "network_secret = \"standin-secret\"\n";
  return text;
}

bool newer_serialisation() {
  const char* v = std::getenv("QRB_STANDIN_ANSWERS");
  return v && std::string(v) == "newer";
}

struct NatClasses {
  int udp = 5;  // port restricted
  int tcp = 0;  // unknown
};

// QRB_STANDIN_NAT="<udp>,<tcp>": the node's two NAT class numbers (0..9).
NatClasses nat_classes() {
  NatClasses n;
  const char* v = std::getenv("QRB_STANDIN_NAT");
  if (!v || !*v) return n;
  const std::string text(v);
  const auto comma = text.find(',');
  n.udp = std::atoi(text.substr(0, comma).c_str());
  n.tcp = comma == std::string::npos ? 0 : std::atoi(text.c_str() + comma + 1);
  return n;
}

// Newer kernels write the classes by name and leave an unknown (zero) one out.
void put_nat_class(Json& stun, const char* member, int n, bool newer) {
  static constexpr const char* kNames[] = {
      "Unknown",        "OpenInternet", "NoPAT",          "FullCone",         "Restricted",
      "PortRestricted", "Symmetric",    "SymUdpFirewall", "SymmetricEasyInc", "SymmetricEasyDec"};
  if (!newer)
    stun[member] = n;
  else if (n > 0 && n <= 9)
    stun[member] = kNames[n];
}

std::string node_answer(bool newer) {
  const NatClasses nat = nat_classes();
  Json stun = Json::object();
  put_nat_class(stun, "udp_nat_type", nat.udp, newer);
  put_nat_class(stun, "tcp_nat_type", nat.tcp, newer);
  stun["last_update_time"] = newer ? Json("1786354212") : Json(1786354212);
  stun["public_ip"] = {"2001:db8::7", "203.0.113.7"};
  if (!newer) {
    stun["min_port"] = 0;
    stun["max_port"] = 0;
  }
  Json node = {
      {"peer_id", 3735928559u},
      {"ipv4_addr", "10.144.144.1/24"},
      {"proxies", Json::array()},
      {"hostname", "standin-node"},
      {"stun_info", stun},
      {"inst_id", "5c4e1d2a-0000-4000-8000-standin"},
      {"listeners", {"tcp://0.0.0.0:11010", "udp://0.0.0.0:11010"}},
      {"config", node_config()},
      {"version", "2.6.4-standin"},
      {"feature_flag", {{"is_public_server", false}, {"avoid_relay_data", false}}},
      {"ip_list", {{"public_ipv4", "203.0.113.7"}, {"interface_ipv4s", Json::array({"192.168.1.20"})}}}};
  if (newer) {
    node.erase("proxies");
    node["feature_flag"] = Json::object();
  }
  return node.dump(2);
}

// One row of the peer table; every member is text.
Json peer_row(const char* cidr, const char* ipv4, const char* host, const char* cost, const char* lat,
              const char* loss, const char* rx, const char* tx, const char* proto, const char* nat,
              const char* id) {
  return {{"cidr", cidr},          {"ipv4", ipv4},      {"hostname", host}, {"cost", cost},
          {"lat_ms", lat},         {"loss_rate", loss}, {"rx_bytes", rx},   {"tx_bytes", tx},
          {"tunnel_proto", proto}, {"nat_type", nat},   {"id", id},         {"version", "2.6.4"}};
}

std::string peer_answer() {
  Json rows = Json::array();
  rows.push_back(peer_row("10.144.144.1/24", "10.144.144.1", "standin-node", "Local", "-", "-", "-", "-", "-",
                          "PortRestricted", "3735928559"));
  rows.push_back(peer_row("10.144.144.2/24", "10.144.144.2", "laptop", "p2p", "12.53", "0.4%", "987.25 kB",
                          "18.40 MB", "udp", "NoPat", "1102"));
  rows.push_back(peer_row("", "", "public-server", "relay(2)", "40.10", "0.0%", "1.02 GB", "0 B", "tcp",
                          "Symmetric", "2207"));
  return rows.dump(2);
}

std::string route_answer() {
  Json routes = Json::array();
  routes.push_back({{"ipv4", "10.144.144.2"},
                    {"hostname", "laptop"},
                    {"proxy_cidrs", ""},
                    {"next_hop_ipv4", "DIRECT"},
                    {"next_hop_hostname", ""},
                    {"next_hop_lat", 12.53},
                    {"path_len", 1},
                    {"path_latency", 12},
                    {"version", "2.6.4"}});
  routes.push_back({{"ipv4", "10.144.144.3"},
                    {"hostname", "far"},
                    {"proxy_cidrs", "192.168.50.0/24,192.168.51.0/24"},
                    {"next_hop_ipv4", "10.144.144.2"},
                    {"next_hop_hostname", "laptop"},
                    {"next_hop_lat", 12.53},
                    {"path_len", 2},
                    {"path_latency", 30},
                    {"version", "2.6.4"}});
  return routes.dump(2);
}

std::string stats_answer(bool newer) {
  // Self counters hold every byte for this node; the plain ones count the data part again.
  const std::pair<const char*, std::uint64_t> counters[] = {
      {"traffic_bytes_self_rx", 18862862}, {"traffic_bytes_self_tx", 4231100},
      {"traffic_bytes_rx", 18000000},      {"traffic_bytes_tx", 4000000},
      {"traffic_bytes_forwarded", 0},      {"traffic_packets_self_rx", 15000},
      {"traffic_packets_self_tx", 9000},   {"peer_count", 2},
  };
  Json list = Json::array();
  for (const auto& [name, value] : counters) {
    Json e = {{"name", name}};
    if (!newer)
      e["value"] = value;
    else if (value != 0)
      e["value"] = std::to_string(value);
    e["labels"] = {{"network_name", "team"}};
    list.push_back(e);
  }
  return list.dump(2);
}

}  // namespace

void set_node_config(std::string text) { node_config() = std::move(text); }

std::string control_answer(std::string_view word) {
  if (const char* dir = std::getenv("QRB_STANDIN_RPC_DIR")) {
    std::ifstream in(std::string(dir) + "/" + std::string(word) + ".json", std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      return s.str();
    }
  }
  const bool newer = newer_serialisation();
  if (word == "node") return node_answer(newer);
  if (word == "peer") return peer_answer();
  if (word == "route") return route_answer();
  if (word == "stats") return stats_answer(newer);
  return {};
}

}  // namespace qrb::standin
