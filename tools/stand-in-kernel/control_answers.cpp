// Answers in the shapes the kernel's control tool prints: lists wrapped under keys, byte
// counts as unit texts, latencies with "ms".
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "control_plane.hpp"

namespace qrb::standin {
namespace {

constexpr const char* kNode = R"({"node":{"hostname":"standin-node","ipv4_addr":"10.144.144.1/24",)"
                              R"("peer_id":3735928559,"version":"2.6.4-standin","inst_id":"standin",)"
                              R"("listeners":["tcp://0.0.0.0:11010","udp://0.0.0.0:11010"],)"
                              R"("proxy_cidrs":"","stun_info":{"udp_nat_type":3,"tcp_nat_type":0,)"
                              R"("public_ip":["2001:db8::7","203.0.113.7"]}}})";

constexpr const char* kPeers =
    R"({"peers":[)"
    R"({"peer_id":"1","ipv4":"10.144.144.1","hostname":"standin-node","cost":"Local","lat_ms":"-",)"
    R"("rx_bytes":"0 B","tx_bytes":"0 B","tunnel_proto":""},)"
    R"({"peer_id":"2","ipv4":"10.144.144.2","hostname":"laptop","cost":"p2p","lat_ms":"12.5ms",)"
    R"("rx_bytes":"1.5 KiB","tx_bytes":"2 KiB","tunnel_proto":"udp"},)"
    R"({"peer_id":"3","ipv4":"-","hostname":"public-server","cost":"relay","lat_ms":"40ms",)"
    R"("rx_bytes":"512 B","tx_bytes":"1 KiB","tunnel_proto":"tcp"}]})";

constexpr const char* kRoutes =
    R"({"routes":[)"
    R"({"ipv4":"10.144.144.2","hostname":"laptop","proxy_cidrs":"","next_hop_ipv4":"DIRECT",)"
    R"("next_hop_hostname":"","path_len":1,"next_hop_lat":"12.5ms","path_latency":"12.5ms"},)"
    R"({"ipv4":"10.144.144.3","hostname":"far","proxy_cidrs":"192.168.50.0/24","next_hop_ipv4":"10.144.144.2",)"
    R"("next_hop_hostname":"laptop","path_len":2,"next_hop_lat":"12.5ms","path_latency":"30ms"}]})";

constexpr const char* kStats = R"({"stats":[{"name":"traffic_bytes_self_rx","value":1536,"labels":{}},)"
                               R"({"name":"traffic_bytes_self_tx","value":2048,"labels":{}},)"
                               R"({"name":"traffic_bytes_rx","value":100,"labels":{}},)"
                               R"({"name":"traffic_bytes_tx","value":200,"labels":{}},)"
                               R"({"name":"traffic_packets_self_rx","value":12,"labels":{}}]})";

}  // namespace

std::string control_answer(std::string_view word) {
  if (const char* dir = std::getenv("QRB_STANDIN_RPC_DIR")) {
    std::ifstream in(std::string(dir) + "/" + std::string(word) + ".json", std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      return s.str();
    }
  }
  if (word == "node") return kNode;
  if (word == "peer") return kPeers;
  if (word == "route") return kRoutes;
  if (word == "stats") return kStats;
  return {};
}

}  // namespace qrb::standin
