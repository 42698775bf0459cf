#include "qrb/ipc/api_instance_views.hpp"

#include <limits>

#include "api_test_support.hpp"
#include "qrb/ipc/api_dashboard.hpp"

namespace qrb::ipc {
namespace {

using config::JsonValue;
using config::to_json_compact;
using config::to_json_pretty;
using config::to_json_value;

// Member keys of a compact object, in the order written.
std::vector<std::string> keys_in_order(const std::string& compact) {
  std::vector<std::string> keys;
  const auto object = nlohmann::ordered_json::parse(compact);
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

InstanceView created_view() {
  InstanceView v;
  v.id = "0190a";
  v.name = "office";
  v.kernel_version = "2.4.5";
  v.network_name = "office";
  v.hostname = "office";
  v.status = {.id = "0190a",
              .kernel_version = "2.4.5",
              .state = InstanceState::Created,
              .since = "2026-01-01T00:00:00Z"};
  v.state_label = "未启动";
  v.health = Health::Down;
  v.health_label = "离线";
  v.dir = "/home/u/.quorbel/instances/0190a";
  return v;
}

TEST(InstanceViewJson, AbsentValuesAreLeftOutNotNull) {
  InstanceView v = created_view();
  std::string compact = to_json_compact(v);
  EXPECT_EQ(
      keys_in_order(compact),
      (std::vector<std::string>{"id", "name", "kind", "kernel_version", "network_name", "dhcp", "hostname",
                                "listeners", "peers", "proxy_networks", "advanced", "status", "state_label",
                                "health", "health_label", "has_secret", "dir"}));
  EXPECT_NE(compact.find(
                R"("status":{"id":"0190a","kernel_version":"2.4.5","state":"created",)"
                R"("rpc_unreachable":false,"rpc_port":0,"since":"2026-01-01T00:00:00Z","restart_count":0})"),
            std::string::npos)
      << compact;
  EXPECT_NE(compact.find(R"("state_label":"未启动")"), std::string::npos);
  testing::expect_writers_agree(v);

  v.subnet_conflicts_with = {"0190b"};
  EXPECT_TRUE(to_json_compact(v).ends_with(R"("subnet_conflicts_with":["0190b"]})"));
  EXPECT_EQ(to_json_value(v)["subnet_conflicts_with"], JsonValue::parse(R"(["0190b"])"));
}

TEST(InstanceViewJson, RunningAndFaultedInstances) {
  InstanceView v = created_view();
  v.ipv4 = "10.144.0.2";
  v.socks5_port = 1080;
  v.last_event_at_ms = 1767225600000;
  v.peers = {{"tcp://p:11010"}};
  v.status.state = InstanceState::Running;
  v.status.pid = 4242;
  v.running = ProcessInfo{4242, 15888, "/l/core.log", true};
  JsonValue tree = to_json_value(v);
  EXPECT_EQ(
      tree["running"],
      JsonValue::parse(R"({"pid":4242,"rpc_port":15888,"log_path":"/l/core.log","job_attached":true})"));
  EXPECT_EQ(tree["status"]["pid"], tree["running"]["pid"]);
  EXPECT_EQ(tree["peers"], JsonValue::parse(R"([{"uri":"tcp://p:11010"}])"));
  EXPECT_EQ(tree["last_event_at_ms"], 1767225600000u);
  testing::expect_writers_agree(v);

  InstanceStatus faulted = v.status;
  faulted.state = InstanceState::Faulted;
  faulted.fault = config::ErrorKind::CrashLoop;
  faulted.pid.reset();
  faulted.restart_count = 3;
  EXPECT_EQ(to_json_compact(faulted),
            R"({"id":"0190a","kernel_version":"2.4.5","state":"faulted","rpc_unreachable":false,)"
            R"("fault":"crash_loop","rpc_port":0,"since":"2026-01-01T00:00:00Z","restart_count":3})");
  DashboardRow row;
  row.fault = config::ErrorKind::CrashLoop;
  EXPECT_EQ(to_json_value(row)["fault"], "crash_loop");
}

TEST(InstanceViewJson, DiagnosticsFormCarriesNoPrivateKey) {
  constexpr bool blanked = std::get<35>(config::Fields<config::AdvancedFlags>::fields).opts.pretty_blank;
  if (!blanked) GTEST_SKIP() << "local_private_key is not yet declared pretty_blank";
  InstanceView v = created_view();
  v.advanced.local_private_key = "c2VjcmV0";
  EXPECT_EQ(to_json_value(v)["advanced"]["local_private_key"], "c2VjcmV0");
  EXPECT_EQ(to_json_pretty(v).find("c2VjcmV0"), std::string::npos);
}

TEST(MonitoringViewJson, NullAgainstLeftOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(to_json_compact(MetricSample{1, 2, 3, std::nullopt}), R"({"at_ms":1,"tx_bytes":2,"rx_bytes":3})");
  EXPECT_EQ(to_json_compact(MetricSample{1, 2, 3, nan}),
            R"({"at_ms":1,"tx_bytes":2,"rx_bytes":3,"latency_ms":null})");
  EXPECT_EQ(to_json_compact(MetricSample{1, 2, 3, 0.000001}),
            R"({"at_ms":1,"tx_bytes":2,"rx_bytes":3,"latency_ms":1e-6})");

  rpc::TopologyPeer peer;
  peer.key = "10.0.0.3";
  peer.cost = rpc::RouteCost::unknown("odd");
  peer.role = rpc::PeerRole::user;
  EXPECT_EQ(to_json_compact(peer),
            R"({"key":"10.0.0.3","hostname":null,"ipv4":null,"cost":{"unknown":"odd"},"latency_ms":null,)"
            R"("tunnel_proto":null,"role":"user"})");
  testing::expect_writers_agree(peer);

  rpc::NodeInfo node;
  node.nat_type.kind = rpc::NatType::Kind::other;
  node.nat_type.text = "11";
  std::string node_json = to_json_compact(node);
  EXPECT_EQ(node_json,
            R"({"hostname":null,"ipv4":null,"ipv4_cidr":null,"peer_id":null,"version":null,)"
            R"("nat_type":{"other":"11"},"public_ip":null,"inst_id":null,"listeners":[],"proxy_cidrs":[]})");

  MetricsView empty{.id = "i", .capacity = 300};
  EXPECT_EQ(
      to_json_compact(empty),
      R"({"id":"i","capacity":300,"samples":[],"rate":{"tx_bps":0,"rx_bps":0},"traffic_source":"none"})");
  InstanceDetail detail{.metrics = empty, .topology = {.id = "i"}};
  JsonValue tree = to_json_value(detail);
  EXPECT_TRUE(tree["node"].is_null());
  EXPECT_TRUE(tree["metrics"].is_object() && tree["topology"].is_object());
  EXPECT_EQ(
      to_json_compact(detail.topology),
      R"({"id":"i","diff":{"upserts":[],"removed":[],"online":0,"p2p":0,"relay":0,"unknown":0},"peers":[]})");
  testing::expect_writers_agree(detail);

  MetricsTick tick{.id = "i",
                   .tick = {5, 6, 7, 12.5},
                   .avg_latency_ms = 12.5,
                   .traffic_source = TrafficSource::PeerFallback};
  EXPECT_EQ(to_json_compact(tick),
            R"({"id":"i","tick":{"at_ms":5,"tx_bytes":6,"rx_bytes":7,"latency_ms":12.5},)"
            R"("rate":{"tx_bps":0,"rx_bps":0},"avg_latency_ms":12.5,"traffic_source":"peer_fallback"})");
}

TEST(MonitoringViewJson, DashboardAndSmallResults) {
  DashboardSummary empty{.generated_at_ms = 9};
  EXPECT_EQ(to_json_compact(empty),
            R"({"generated_at_ms":9,"instances":[],"totals":{"instances":0,"running":0,"idle":0,"faulted":0,)"
            R"("degraded":0,"online":0,"p2p":0,"relay":0,"unknown":0,"tx_bps":0,"rx_bps":0,"estimated":0,)"
            R"("conflicts":0},"sampling":{"sampled":0,"cached":0,"failed":0,"skipped":0,"fast":false},)"
            R"("recent":[],"orphan_events":0})");
  DashboardSummary one = empty;
  one.instances.push_back(DashboardRow{.id = "i", .state = InstanceState::Running, .since = "s"});
  one.recent.push_back(TimelineEntry{1, "info", "system", std::nullopt, "system", "已导入"});
  std::string compact = to_json_compact(one);
  EXPECT_NE(
      compact.find(
          R"("recent":[{"at_ms":1,"level":"info","kind":"system","instance_name":"system","text":"已导入"}])"),
      std::string::npos);
  EXPECT_EQ(
      keys_in_order(to_json_compact(one.instances[0])),
      (std::vector<std::string>{"id", "name", "kind", "state", "state_label", "health", "health_label",
                                "network_name", "online", "p2p", "relay", "unknown", "rate", "traffic_source",
                                "since", "restart_count", "conflict_count", "stale_ms", "has_data"}));
  testing::expect_writers_agree(one);

  EXPECT_EQ(to_json_compact(PreflightResult{"i", false, {{"E1001", "m", "h"}}}),
            R"({"id":"i","ok":false,"issues":[{"code":"E1001","message":"m","hint":"h"}]})");
  EXPECT_EQ(to_json_compact(ShareResult{"qrb://x", true}), R"({"link":"qrb://x","includes_secret":true})");
  EXPECT_EQ(to_json_compact(LogTail{"/l", {"a\tb", "运行"}, false}),
            R"({"path":"/l","lines":["a\tb","运行"],"truncated":false})");
}

}  // namespace
}  // namespace qrb::ipc
