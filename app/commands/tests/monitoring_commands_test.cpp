// Monitoring commands through the harness: a stopped and a running stand-in instance, both
// request paths, the diagnostics package, and the collector's events reaching the shell.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "harness_client.hpp"
#include "qrb/testing/ports.hpp"

namespace qrb::commands::testing {
namespace {

class MonitoringCommands : public HarnessTest {
 protected:
  std::string create(const std::string& name) {
    const auto port = std::to_string(qrb::testkit::ephemeral_port());
    return id_of(R"({"cmd":"create_instance","args":{"input":{"name":")" + name +
                 R"(","secret":"team-secret","kind":"relay","listeners":{"tcp":)" + port + R"(,"udp":)" +
                 port + R"(,"wg":0,"ws":false}}}})");
  }
};

TEST_F(MonitoringCommands, StoppedInstanceAnswersAndRefusals) {
  const std::string id = create("idle");
  EXPECT_EQ(call(R"({"cmd":"instance_metrics","args":{"instanceId":")" + id + R"("}})"),
            R"(ok {"id":")" + id +
                R"(","capacity":300,"samples":[],"rate":{"tx_bps":0,"rx_bps":0},"traffic_source":"none"})");
  EXPECT_EQ(call(R"({"dispatch":"instance_metrics","args":{"instanceId":")" + id + R"("}})"),
            R"(ok {"capacity":300,"id":")" + id +
                R"(","rate":{"rx_bps":0,"tx_bps":0},"samples":[],"traffic_source":"none"})");
  const std::string not_running = R"(err {"code":"B1002","detail":"instance `)" + id +
                                  R"(` is not running","hint":"先启动实例","message":"实例未在运行"})";
  for (const char* cmd : {"instance_topology", "instance_node", "instance_routes"}) {
    EXPECT_EQ(call(std::string(R"({"cmd":")") + cmd + R"(","args":{"instanceId":")" + id + R"("}})"),
              not_running);
    EXPECT_EQ(call(std::string(R"({"dispatch":")") + cmd + R"(","args":{"instanceId":")" + id + R"("}})"),
              not_running);
  }
  EXPECT_EQ(
      call(R"({"cmd":"instance_routes"})"),
      R"(err "invalid args `instanceId` for command `instance_routes`: command instance_routes missing required key instanceId")");
  auto dash = call(R"({"cmd":"dashboard_summary","args":{"fast":"yes"}})");
  EXPECT_EQ(
      dash,
      R"(err "invalid args `fast` for command `dashboard_summary`: invalid type: string \"yes\", expected a boolean")");
  auto fast = call(R"({"dispatch":"dashboard_summary","args":{"fast":"yes"}})");  // not true: a full pass
  EXPECT_EQ(fast.rfind(R"(ok {"generated_at_ms":)", 0), 0u) << fast;
}

TEST_F(MonitoringCommands, RunningInstanceAndTheCollectorsEvents) {
  start({"--collector", "on"});
  const std::string id = create("busy");
  auto started = h().send(R"({"cmd":"start_instance","args":{"instanceId":")" + id + R"("}})");
  ASSERT_TRUE(started.ok) << started.bytes;
  auto node = call(R"({"cmd":"instance_node","args":{"instanceId":")" + id + R"("}})");
  EXPECT_EQ(node.rfind("ok {", 0), 0u) << node;
  auto routes = call(R"({"dispatch":"instance_routes","args":{"instanceId":")" + id + R"("}})");
  EXPECT_EQ(routes.rfind("ok [", 0), 0u) << routes;
  // Within a few collector passes an instance event reaches the shell's emit; the bound is
  // generous because a pass under the sanitizers on a busy machine takes seconds.
  bool seen = false;
  for (int i = 0; i < 300 && !seen; ++i) {
    auto ex = h().send(R"({"cmd":"updater_enabled"})");
    for (const auto& e : ex.events) seen = seen || e.rfind(R"(quorbel://event {"kind":")", 0) == 0;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(call(R"({"cmd":"stop_instance","args":{"instanceId":")" + id + R"("}})").rfind("ok {", 0), 0u);
}

TEST_F(MonitoringCommands, DiagnosticsPackageAndItsFolder) {
  auto r = call(R"({"cmd":"export_diagnostics"})");
  ASSERT_EQ(r.rfind(R"(ok {"path":")" + (home_ / "diagnostics").string() + "/quorbel-diag-", 0), 0u) << r;
  auto opened = h().send(R"({"cmd":"open_diagnostics_dir"})");
  EXPECT_EQ(opened.shell, (std::vector<std::string>{"open_folder " + (home_ / "diagnostics").string()}));
}

}  // namespace
}  // namespace qrb::commands::testing
