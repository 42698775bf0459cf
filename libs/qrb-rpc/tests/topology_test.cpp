#include "qrb/rpc/topology.hpp"

#include <gtest/gtest.h>

#include "qrb/rpc/decode.hpp"

namespace qrb::rpc {
namespace {

PeerRow row(const char* json) { return decode_peer_row(Json::parse(json)); }

TEST(ClassifyPeer, Roles) {
  struct Case {
    const char* row;
    PeerRole role;
    const char* key;
  };
  const Case cases[] = {
      {R"({"peer_id":"1","ipv4":"10.0.0.2","hostname":"laptop","cost":"p2p"})", PeerRole::user, "id:1"},
      {R"({"ipv4":"10.0.0.3","hostname":"My-RELAY-box","cost":"p2p"})", PeerRole::server, "ip:10.0.0.3"},
      {R"({"ipv4":"10.0.0.4","hostname":"PublicServer"})", PeerRole::server, "ip:10.0.0.4"},
      {R"({"ipv4":"10.0.0.5"})", PeerRole::user, "ip:10.0.0.5"},
      {R"({"ipv4":" - ","hostname":"x"})", PeerRole::server, "host:x"},  // a placeholder is no address
      {R"({"hostname":"x"})", PeerRole::server, "host:x"},
      {R"({"cost":"self"})", PeerRole::self_node, "unknown"},
      {R"({"ipv4":"10.0.0.6","is_self":true})", PeerRole::self_node, "ip:10.0.0.6"},
  };
  for (const auto& c : cases) {
    auto p = classify_peer(row(c.row));
    EXPECT_EQ(p.role, c.role) << c.row;
    EXPECT_EQ(p.key, c.key) << c.row;
  }
}

TEST(BuildPeerViews, CountsDuplicatesSelfAndRemovals) {
  std::vector<PeerRow> rows = {
      row(R"({"peer_id":"1","cost":"p2p","hostname":"first"})"),
      row(R"({"peer_id":"1","cost":"relay","hostname":"second"})"),
      row(R"({"peer_id":"9","cost":"LOCAL "})"),
      row(R"({"peer_id":"2","cost":"strange"})"),
  };
  PeerMap previous;
  previous["b"] = TopologyPeer{"b"};
  previous["a"] = TopologyPeer{"a"};
  auto v = build_peer_views(previous, rows, true);
  EXPECT_EQ(v.diff.online, 2u);
  EXPECT_EQ(v.diff.p2p, 1u);
  EXPECT_EQ(v.diff.relay, 1u);
  EXPECT_EQ(v.diff.unknown, 1u);
  EXPECT_EQ(v.peers.at("id:1").hostname, "second");
  EXPECT_EQ(v.diff.removed, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(v.diff.upserts.size(), 3u);
}

TEST(BuildPeerViews, OnlyChangesUnlessFull) {
  std::vector<PeerRow> first = {row(R"({"peer_id":"1","cost":"p2p","latency_ms":5})"),
                                row(R"({"peer_id":"2","cost":"relay"})")};
  auto a = build_peer_views({}, first, true);
  std::vector<PeerRow> second = {row(R"({"peer_id":"1","cost":"p2p","latency_ms":"5ms"})"),
                                 row(R"({"peer_id":"2","cost":"relay","latency_ms":8})")};
  auto b = build_peer_views(a.peers, second, false);
  ASSERT_EQ(b.diff.upserts.size(), 1u);
  EXPECT_EQ(b.diff.upserts[0].key, "id:2");
  EXPECT_TRUE(b.diff.removed.empty());
  EXPECT_EQ(build_peer_views(b.peers, second, true).diff.upserts.size(), 2u);
}

}  // namespace
}  // namespace qrb::rpc

#include "qrb/config/json_codec.hpp"

namespace qrb::rpc {
namespace {

TEST(TopologyJson, PeersAndCostsInTheirWireForm) {
  auto p = classify_peer(row(R"({"peer_id":"1","ipv4":"10.0.0.2","cost":"odd"})"));
  EXPECT_EQ(config::to_json_compact(p),
            R"({"key":"id:1","hostname":null,"ipv4":"10.0.0.2","cost":{"unknown":"odd"},)"
            R"("latency_ms":null,"tunnel_proto":null,"role":"user"})");
  NodeInfo n = decode_node_info(Json::parse(R"({"stun_info":{"udp_nat_type":5}})"));
  EXPECT_EQ(
      config::to_json_compact(n),
      R"({"hostname":null,"ipv4":null,"ipv4_cidr":null,"peer_id":null,"version":null,)"
      R"("nat_type":"port_restricted","public_ip":null,"inst_id":null,"listeners":[],"proxy_cidrs":[]})");
}

}  // namespace
}  // namespace qrb::rpc
