// The client against the stand-in control tool, which asks a control plane served here.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "control_plane.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/rpc/client.hpp"
#include "qrb/rpc/decode.hpp"
#include "qrb/rpc/topology.hpp"

namespace qrb::rpc {
namespace {

// A control plane on an ephemeral loopback port, in the mode QRB_STANDIN_RPC names.
class Portal {
 public:
  explicit Portal(const char* mode) {
    ::setenv("QRB_STANDIN_RPC", mode, 1);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([fd = fd_] { standin::serve_control_plane(fd); });
  }
  ~Portal() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes the accept so the thread can end
    thread_.join();
    ::close(fd_);
    ::unsetenv("QRB_STANDIN_RPC");
  }
  RpcContext context() const {
    return {std::string(QRB_STANDIN_DIR) + "/easytier-cli", "127.0.0.1", port_, 800};
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(StandInCli, BothSerialisationsDecodeToTheSameRecords) {
  Portal portal("serve");
  ProcessCliRunner runner;
  auto ctx = portal.context();
  std::string node_json;
  for (const char* answers : {"", "newer"}) {
    SCOPED_TRACE(answers);
    ::setenv("QRB_STANDIN_ANSWERS", answers, 1);

    auto node = rpc_node(ctx, runner);
    ASSERT_TRUE(node.has_value()) << node.error().to_string();
    EXPECT_EQ(node->hostname, "standin-node");
    EXPECT_EQ(node->ipv4, "10.144.144.1");
    EXPECT_EQ(node->nat_type.kind, NatType::Kind::port_restricted);
    EXPECT_EQ(node->public_ip, "203.0.113.7");
    EXPECT_EQ(node->peer_id, "3735928559");
    EXPECT_EQ(node->listeners.size(), 2u);
    // The answer's `config` member holds the network secret; nothing of it is kept.
    const std::string json = config::to_json_compact(*node);
    EXPECT_EQ(json.find("standin-secret"), std::string::npos) << json;
    EXPECT_EQ(json.find("network_identity"), std::string::npos) << json;
    if (node_json.empty()) node_json = json;
    EXPECT_EQ(json, node_json);

    auto raw = run_cli(ctx, "stats", runner);
    ASSERT_TRUE(raw.has_value() && raw->is_array());
    EXPECT_EQ((*raw)[0]["value"].is_string(), std::string(answers) == "newer");  // the stand-in's own check
    auto stats = rpc_stats(ctx, runner);
    ASSERT_TRUE(stats.has_value()) << stats.error().to_string();
    EXPECT_EQ(*stats, (StatsCounters{18862862, 4231100, 18000000, 4000000, 0, 15000, 9000}));
    EXPECT_EQ(stats_totals(*stats).rx, 18862862u);
    EXPECT_EQ(stats_totals(*stats).tx, 4231100u);
  }
  ::unsetenv("QRB_STANDIN_ANSWERS");

  auto peers = rpc_peers(ctx, runner);
  ASSERT_TRUE(peers.has_value()) << peers.error().to_string();
  ASSERT_EQ(peers->size(), 3u);
  const PeerRow& self = (*peers)[0];
  EXPECT_TRUE(self.is_self);
  EXPECT_EQ(self.latency_ms, std::nullopt);
  EXPECT_EQ(self.rx_bytes, std::nullopt);
  EXPECT_EQ((*peers)[1].cost, RouteCost::p2p());
  EXPECT_EQ((*peers)[1].latency_ms, 12.53);
  EXPECT_EQ((*peers)[1].rx_bytes, 987250u);
  EXPECT_EQ((*peers)[1].tx_bytes, 18400000u);
  EXPECT_EQ((*peers)[1].peer_id, "1102");
  EXPECT_EQ((*peers)[2].cost, RouteCost::relay());
  EXPECT_EQ((*peers)[2].rx_bytes, 1020000000u);
  EXPECT_EQ((*peers)[2].tx_bytes, 0u);
  const auto views = build_peer_views({}, *peers, true);
  EXPECT_EQ(views.diff.online, 2u);
  EXPECT_EQ(views.diff.p2p, 1u);
  EXPECT_EQ(views.diff.relay, 1u);
  EXPECT_EQ(views.diff.unknown, 0u);

  auto routes = rpc_routes(ctx, runner);
  ASSERT_TRUE(routes.has_value()) << routes.error().to_string();
  ASSERT_EQ(routes->size(), 2u);
  EXPECT_EQ((*routes)[0].cost, RouteCost::p2p());
  EXPECT_EQ((*routes)[0].next_hop_latency_ms, 12.53);
  EXPECT_EQ((*routes)[1].cost, RouteCost::relay());
  EXPECT_EQ((*routes)[1].path_len, 2u);
  EXPECT_EQ((*routes)[1].proxy_cidrs, (std::vector<std::string>{"192.168.50.0/24", "192.168.51.0/24"}));
  EXPECT_EQ((*routes)[1].path_latency_ms, 30.0);
}

TEST(StandInCli, TheNodesNatTypeIsItsUdpClassInBothSerialisations) {
  Portal portal("serve");
  ProcessCliRunner runner;
  using K = NatType::Kind;
  struct Case {
    const char* classes;  // udp,tcp
    K nat;
  };
  const Case cases[] = {
      {"0,3", K::unknown},  // an unknown UDP class never takes the TCP one
      {"0,0", K::unknown},
      {"3,0", K::full_cone},
      {"6,2", K::symmetric},
  };
  for (const char* answers : {"", "newer"}) {
    ::setenv("QRB_STANDIN_ANSWERS", answers, 1);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(answers) + " " + c.classes);
      ::setenv("QRB_STANDIN_NAT", c.classes, 1);
      auto raw = run_cli(portal.context(), "node", runner);
      ASSERT_TRUE(raw.has_value()) << raw.error().to_string();
      // The stand-in's own check: newer builds leave the unknown UDP class out.
      EXPECT_EQ((*raw)["stun_info"].contains("udp_nat_type"),
                std::string(answers) != "newer" || c.classes[0] != '0');
      auto node = rpc_node(portal.context(), runner);
      ASSERT_TRUE(node.has_value()) << node.error().to_string();
      EXPECT_EQ(node->nat_type, (NatType{c.nat, ""}));
    }
    // The kernel's own peer row carries placeholders, which read as absent.
    auto peers = rpc_peers(portal.context(), runner);
    ASSERT_TRUE(peers.has_value()) << peers.error().to_string();
    ASSERT_FALSE(peers->empty());
    EXPECT_TRUE((*peers)[0].is_self);
    EXPECT_EQ((*peers)[0].tunnel_proto, std::nullopt);
    EXPECT_EQ((*peers)[0].latency_ms, std::nullopt);
    EXPECT_EQ((*peers)[1].tunnel_proto, "udp");
  }
  ::unsetenv("QRB_STANDIN_NAT");
  ::unsetenv("QRB_STANDIN_ANSWERS");
}

TEST(StandInCli, AnswersFromAFolderReplaceTheBuiltInOnes) {
  char tmpl[] = "/tmp/qrb-rpcdir-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  std::ofstream(dir / "peer.json") << R"([{"peer_id":"9","ipv4":"10.0.0.9","cost":"p2p"}])";
  ::setenv("QRB_STANDIN_RPC_DIR", dir.c_str(), 1);
  {
    Portal portal("serve");
    ProcessCliRunner runner;
    auto peers = rpc_peers(portal.context(), runner);
    ASSERT_TRUE(peers.has_value()) << peers.error().to_string();
    ASSERT_EQ(peers->size(), 1u);
    EXPECT_EQ((*peers)[0].peer_id, "9");
    EXPECT_TRUE(rpc_node(portal.context(), runner).has_value());  // no node.json: the built-in answer
  }
  ::unsetenv("QRB_STANDIN_RPC_DIR");
  std::filesystem::remove_all(dir);
}

TEST(StandInCli, PortalFailures) {
  ProcessCliRunner runner;
  RpcContext refused;
  {
    Portal closing("close");
    refused = closing.context();
    auto r = run_cli(closing.context(), "peer", runner);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, RpcError::Kind::Unreachable);
  }
  auto r = run_cli(refused, "peer", runner);  // nothing listens there any more
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "rpc portal unreachable");
}

TEST(StandInCli, SilentPortalTimesOutThenRecovers) {
  ProcessCliRunner runner;
  {
    Portal silent("hang");
    auto r = run_cli(silent.context(), "stats", runner);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "easytier-cli timed out after 800ms");
  }
  Portal portal("serve");
  auto r = rpc_stats(portal.context(), runner);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
}

TEST(StandInCli, ToolScenariosAndBadArguments) {
  Portal portal("serve");
  ProcessCliRunner runner;
  struct Case {
    const char* scenario;
    const char* word;
    RpcError::Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {"empty", "peer", RpcError::Kind::Decode,
       "cannot decode easytier-cli json output: empty stdout (head: )"},
      {"garbage", "peer", RpcError::Kind::Decode, nullptr},
      {"fail", "peer", RpcError::Kind::Exit, "easytier-cli exited with Some(1): boom"},
      {"query", "peers", RpcError::Kind::Exit, nullptr},
  };
  for (const auto& c : cases) {
    ::setenv("QRB_STANDIN_CLI", c.scenario, 1);
    auto r = run_cli(portal.context(), c.word, runner);
    ASSERT_FALSE(r.has_value()) << c.scenario;
    EXPECT_EQ(r.error().kind, c.kind) << c.scenario << ": " << r.error().to_string();
    if (c.text) {
      EXPECT_EQ(r.error().to_string(), c.text);
    }
  }
  ::unsetenv("QRB_STANDIN_CLI");
  auto bad = run_cli(portal.context(), "peers", runner);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code, 2);
  EXPECT_EQ(bad.error().text.rfind("error: unrecognized subcommand", 0), 0u);
}

}  // namespace
}  // namespace qrb::rpc
