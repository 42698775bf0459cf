// Start, failure hints, crash loop, stop and poll against the stand-in kernel, for real.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "qrb/config/json_codec.hpp"
#include "qrb/config/toml_codec.hpp"
#include "qrb/instance/instance_supervision.hpp"
#include "qrb/process/process_control.hpp"
#include "runtime_fixture.hpp"

namespace qrb::instance {
namespace {

using config::ErrorKind;
using config::InstanceKind;
using S = InstanceState;
namespace fs = std::filesystem;

class Runtime : public testing::RuntimeTest {};

TEST_F(Runtime, StartThatRunsAndItsStop) {
  auto c = new_instance("office");
  auto s = start_instance_runtime(*m_, deps_, c.id, wait_here);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->state, S::Running);
  ASSERT_TRUE(s->pid);
  EXPECT_NE(s->rpc_port, 0);
  EXPECT_EQ(s->restart_count, 0u);
  EXPECT_TRUE(process::is_pid_alive(*s->pid));
  auto stored = m_->load_instance_config(c.id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->runtime.pid, *s->pid);
  EXPECT_EQ(stored->runtime.rpc_port, s->rpc_port);
  EXPECT_TRUE(m_->is_running(c.id));

  auto again = start_instance_runtime(*m_, deps_, c.id, wait_here);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().variant(), ManagerError::Variant::AlreadyRunning);
  EXPECT_EQ(m_->statuses().at(c.id), *s);
  // A delete never waits for a kernel to end: a running one is refused and keeps its files.
  auto removed = delete_instance(*m_, c.id);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().variant(), ManagerError::Variant::AlreadyRunning);
  EXPECT_TRUE(m_->is_running(c.id));
  EXPECT_TRUE(m_->load_instance_config(c.id));

  auto stopped = stop_instance_runtime(*m_, deps_, c.id, 1500, wait_here);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(stopped->state, S::Stopped);
  EXPECT_FALSE(stopped->pid);
  EXPECT_FALSE(process::is_pid_alive(*s->pid));
  EXPECT_FALSE(m_->ports().book().allocated.contains(c.id));
  EXPECT_EQ(m_->load_instance_config(c.id)->runtime.pid, 0u);
  EXPECT_EQ(stop_instance_runtime(*m_, deps_, c.id, 1500, wait_here).error().variant(),
            ManagerError::Variant::NotRunning);
}

TEST_F(Runtime, FastFailuresGiveTheHintOfTheLogsLastLines) {
  struct Case {
    InstanceKind kind;
    bool elevated;
    std::string print;
    const char* run;
    ErrorKind fault;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {InstanceKind::Tun, true, "adapter-failure", "exit=0:1", ErrorKind::TunNameInUse, "E5003",
       "虚拟网卡创建失败：检查 /dev/net/tun 是否可用（tun 模块已加载），或删除同名的残留 TUN 设备（exit=1）"},
      {InstanceKind::Relay, false, "Error: 拒绝访问", "exit=0:1", ErrorKind::PermissionRequired, "E5001",
       "以管理员身份重新启动 Quorbel 后再启动 TUN 实例（exit=1）"},
      // A stray byte before the cause must not hide it.
      {InstanceKind::Relay, true,
       "garbled \xFF\xFE output|Error: failed to listen on tcp://0.0.0.0:11010, Address already in use (os "
       "error 98)",
       "exit=0:1", ErrorKind::PortConflict, "E2002",
       "监听地址 tcp://0.0.0.0:11010 已被占用，在实例设置里换一个端口（exit=1）"},
      {InstanceKind::Relay, true, "", "exit=0:3", ErrorKind::LaunchFailed, "E2001",
       "查看实例日志末尾定位崩溃原因（exit=3）"},
  };
  for (const auto& k : cases) {
    testing::ScopedEnv run("QRB_STANDIN_RUN", k.run);
    testing::ScopedEnv print("QRB_STANDIN_LAST_WORDS", k.print);
    deps_.is_elevated = [e = k.elevated] { return e; };
    auto c = new_instance("fails-" + std::string(k.code), k.kind);
    auto s = start_instance_runtime(*m_, deps_, c.id, wait_here);
    ASSERT_FALSE(s) << k.code;
    EXPECT_EQ(s.error().variant(), ManagerError::Variant::Kind) << k.code;
    EXPECT_EQ(s.error().text(), k.message) << k.code;
    auto api = instance_error_to_api(s.error());
    EXPECT_EQ(api.code, k.code);
    const auto& status = m_->statuses().at(c.id);
    EXPECT_EQ(status.state, S::Faulted);
    EXPECT_EQ(status.fault, k.fault);
    EXPECT_FALSE(m_->ports().book().allocated.contains(c.id)) << "ports stay booked after " << k.code;
    EXPECT_FALSE(m_->processes().contains(c.id));
  }
}

TEST_F(Runtime, TunWithoutElevationFailsBeforeBookingPorts) {
  deps_.is_elevated = [] { return false; };
  auto c = new_instance("tun", InstanceKind::Tun);
  auto s = start_instance_runtime(*m_, deps_, c.id, wait_here);
  ASSERT_FALSE(s);
  EXPECT_EQ(instance_error_to_api(s.error()).code, "E5001");
  EXPECT_FALSE(m_->ports().book().allocated.contains(c.id));
  EXPECT_TRUE(fs::is_empty(store_->instance_logs_dir(c.id)));
}

// A start that fails after booking its ports, before the kernel runs, gives them back.
TEST_F(Runtime, AStartThatFailsAfterBookingGivesThePortsBack) {
  auto unwritable_core = new_instance("no-core");
  fs::create_directories(store_->core_file(unwritable_core.id) / "in-the-way");
  auto s = start_instance_runtime(*m_, deps_, unwritable_core.id, wait_here);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().variant(), ManagerError::Variant::Store) << s.error();
  EXPECT_FALSE(m_->ports().book().allocated.contains(unwritable_core.id));
  fs::remove_all(store_->core_file(unwritable_core.id));

  // The installed program loses its execute bits: the spawn itself fails.
  auto unstartable = new_instance("no-exec");
  const fs::path core = store_->kernels_dir() / "easytier-2.6.4" / "core";
  fs::permissions(core, fs::perms::owner_read | fs::perms::owner_write);
  s = start_instance_runtime(*m_, deps_, unstartable.id, wait_here);
  fs::permissions(core, fs::perms::owner_all);
  ASSERT_FALSE(s);
  EXPECT_FALSE(m_->ports().book().allocated.contains(unstartable.id)) << s.error();
  EXPECT_FALSE(m_->processes().contains(unstartable.id));
  auto reloaded = PortAllocator::load(store_->ports_file());
  ASSERT_TRUE(reloaded);
  EXPECT_TRUE(reloaded->book().allocated.empty());
}

// The secret goes only once the folder is gone: a delete that fails leaves an instance that
// can still start.
TEST_F(Runtime, ADeleteThatFailsKeepsTheSecret) {
  auto c = new_instance("stuck");
  const fs::path pinned = store_->instance_logs_dir(c.id) / "pinned.log";
  spit(pinned, "x");
  ASSERT_EQ(std::system(("chattr +i '" + pinned.string() + "'").c_str()), 0);
  auto gone = delete_instance(*m_, c.id);
  ASSERT_EQ(std::system(("chattr -i '" + pinned.string() + "'").c_str()), 0);
  ASSERT_FALSE(gone);
  auto ref = config::SecretRef::parse(c.network.secret_ref);
  ASSERT_TRUE(ref);
  auto kept = m_->secrets().get(*ref);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, " s3cret ");

  ASSERT_TRUE(delete_instance(*m_, c.id));
  EXPECT_FALSE(m_->secrets().get(*ref));
}

TEST_F(Runtime, CrashLoopFollowsTheBackoffSchedule) {
  auto c = new_instance("crashy");
  {
    testing::ScopedEnv run("QRB_STANDIN_RUN", "exit=700:1");
    ASSERT_TRUE(start_instance_runtime(*m_, deps_, c.id, wait_here));
  }
  ::setenv("QRB_STANDIN_RUN", "exit=0:1", 1);  // every restart dies at once

  std::optional<InstanceStatus> exit1;
  for (int i = 0; i < 200 && !exit1; ++i) {
    exit1 = supervise_instance(*m_, deps_, c.id, wait_here);
    if (!exit1) clock_.sleep_ms(20);
  }
  ASSERT_TRUE(exit1);
  EXPECT_EQ(exit1->state, S::Starting);
  EXPECT_EQ(exit1->restart_count, 1u);

  std::uint32_t count = 1;
  for (std::int64_t delay : {1000, 2000, 4000, 8000, 16000}) {
    // The clock also runs in real time, so "just before" keeps a margin for a loaded machine.
    clock_.advance(delay - 250);
    EXPECT_FALSE(supervise_instance(*m_, deps_, c.id, wait_here)) << "restarted before " << delay << " ms";
    clock_.advance(250);
    auto s = supervise_instance(*m_, deps_, c.id, wait_here);
    ASSERT_TRUE(s) << delay;
    // On a loaded machine a restart may outlive the settle wait; its exit follows shortly.
    for (int i = 0; i < 200 && s && s->state == S::Running; ++i) {
      clock_.sleep_ms(20);
      if (auto next = supervise_instance(*m_, deps_, c.id, wait_here)) s = next;
    }
    if (delay < 16000) {
      EXPECT_EQ(s->state, S::Starting) << delay;
      EXPECT_EQ(s->restart_count, ++count) << delay;
      ASSERT_TRUE(m_->restarts().at(c.id).due_at);
    } else {
      EXPECT_EQ(s->state, S::Faulted);
      EXPECT_EQ(s->fault, ErrorKind::CrashLoop);
      EXPECT_EQ(s->restart_count, 5u);
      EXPECT_FALSE(m_->restarts().contains(c.id));
    }
  }
  clock_.advance(60000);
  EXPECT_FALSE(supervise_instance(*m_, deps_, c.id, wait_here));  // given up: nothing more happens
}

TEST_F(Runtime, StopCancelsAPendingRestart) {
  auto c = new_instance("pending");
  auto s = record_kernel_exit(*m_, deps_, c.id, InstanceStatus::initial(c.id, c.kernel_version, "t"));
  EXPECT_EQ(s.state, S::Starting);
  auto stopped = stop_instance_runtime(*m_, deps_, c.id, 1500, wait_here);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(stopped->state, S::Stopped);
  EXPECT_FALSE(m_->restarts().contains(c.id));
  EXPECT_EQ(stop_instance_runtime(*m_, deps_, c.id, 1500, wait_here).error().variant(),
            ManagerError::Variant::NotRunning);
}

TEST_F(Runtime, StopKillsAKernelThatIgnoresEverything) {
  testing::ScopedEnv run("QRB_STANDIN_RUN", "ignore-term,grandchild");
  auto c = new_instance("stubborn");
  auto s = start_instance_runtime(*m_, deps_, c.id, wait_here);
  ASSERT_TRUE(s) << s.error();
  std::string pid, log;
  for (int i = 0; i < 100 && pid.empty(); ++i) {
    log = log_of(c.id);
    if (auto at = log.find("grandchild: "); at != std::string::npos) {
      const auto digits = at + 12, end = log.find('\n', digits);
      if (end != std::string::npos && end > digits) pid = log.substr(digits, end - digits);
    }
    if (pid.empty()) clock_.sleep_ms(10);
  }
  ASSERT_FALSE(pid.empty()) << log;
  const auto grandchild = static_cast<std::uint32_t>(std::stoul(pid));
  ASSERT_TRUE(process::is_pid_alive(grandchild));

  const auto begun = std::chrono::steady_clock::now();
  auto stopped = stop_instance_runtime(*m_, deps_, c.id, 300, wait_here);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(300));
  EXPECT_EQ(stopped->state, S::Stopped);
  EXPECT_FALSE(process::is_pid_alive(*s->pid));
  for (int i = 0; i < 100 && process::is_pid_alive(grandchild); ++i) clock_.sleep_ms(10);
  EXPECT_FALSE(process::is_pid_alive(grandchild));
}

TEST_F(Runtime, PollMarksControlPlaneLossAndRecovery) {
  auto c = new_instance("polled");
  ASSERT_TRUE(start_instance_runtime(*m_, deps_, c.id, wait_here));

  auto first = poll_instance(*m_, deps_, c.id);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->traffic_source, TrafficSource::Stats);
  EXPECT_EQ(first->rx_total, 18862862u);  // the self counters alone: no double count
  EXPECT_EQ(first->tx_total, 4231100u);
  EXPECT_EQ(first->diff.online, 2u);
  EXPECT_EQ(first->diff.p2p, 1u);
  EXPECT_EQ(first->diff.relay, 1u);
  EXPECT_EQ(first->diff.upserts.size(), 2u);
  ASSERT_TRUE(first->avg_latency_ms);
  EXPECT_DOUBLE_EQ(*first->avg_latency_ms, (12.53 + 40.10) / 2);

  clock_.advance(1000);
  auto second = poll_instance(*m_, deps_, c.id);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->diff.upserts.empty());  // nothing changed, no full refresh yet

  {
    testing::ScopedEnv hang("QRB_STANDIN_CLI", "hang");
    auto lost = poll_instance(*m_, deps_, c.id);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().error_kind(), ErrorKind::RpcUnreachable);
    EXPECT_EQ(lost.error().text(), "easytier-cli timed out after 800ms");
    EXPECT_EQ(instance_error_to_api(lost.error()).code, "E4001");
    EXPECT_TRUE(m_->statuses().at(c.id).rpc_unreachable);
  }
  clock_.advance(3000);
  auto back = poll_instance(*m_, deps_, c.id);
  ASSERT_TRUE(back) << back.error();
  EXPECT_FALSE(m_->statuses().at(c.id).rpc_unreachable);
  EXPECT_EQ(back->diff.upserts.size(), 2u);  // a full refresh again
  {
    testing::ScopedEnv fail("QRB_STANDIN_CLI", "fail");
    auto other = poll_instance(*m_, deps_, c.id);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().variant(), ManagerError::Variant::Internal);
    EXPECT_FALSE(m_->statuses().at(c.id).rpc_unreachable);
  }
}

// Older and newer kernel builds print `node` and `stats` differently; a poll reads the same.
TEST_F(Runtime, EverySerialisationPollsAlikeAndTheSecretStaysHome) {
  for (const char* answers : {"", "newer"}) {
    SCOPED_TRACE(answers);
    testing::ScopedEnv serialisation("QRB_STANDIN_ANSWERS", answers);
    auto c = new_instance(std::string("polled-") + answers);
    ASSERT_TRUE(start_instance_runtime(*m_, deps_, c.id, wait_here));
    auto poll = poll_instance(*m_, deps_, c.id);
    ASSERT_TRUE(poll) << poll.error();
    EXPECT_EQ(poll->traffic_source, TrafficSource::Stats);
    EXPECT_EQ(poll->rx_total, 18862862u);
    EXPECT_EQ(poll->tx_total, 4231100u);
    EXPECT_EQ(poll->diff.online, 2u);
    EXPECT_EQ(poll->diff.p2p, 1u);
    EXPECT_EQ(poll->diff.relay, 1u);
    EXPECT_EQ(poll->diff.unknown, 0u);

    auto ctx = m_->rpc_context(c.id);
    ASSERT_TRUE(ctx) << ctx.error();
    auto node = rpc::rpc_node(*ctx, *deps_.cli);
    ASSERT_TRUE(node) << node.error().to_string();
    EXPECT_EQ(node->nat_type.kind, rpc::NatType::Kind::port_restricted);
    // The kernel reports its whole configuration, secret included; none of it is kept.
    EXPECT_EQ(config::to_json_compact(*node).find("s3cret"), std::string::npos);
    ASSERT_TRUE(stop_instance_runtime(*m_, deps_, c.id, 1500, wait_here));
  }
}

TEST_F(Runtime, AProxyInstanceGetsALoopbackSocksServer) {
  auto c = config::InstanceConfig::create("proxied");
  c.kind = InstanceKind::Proxy;
  c.network.name = "team";
  c.network.ipv4 = "10.144.144.7";
  c.listeners.tcp = c.listeners.udp = ephemeral_port();
  c.socks5_port = 1080;
  auto saved = save_new_instance(*m_, c, "s");
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_TRUE(start_instance_runtime(*m_, deps_, saved->id, wait_here));
  auto tree = config::parse_toml(slurp(store_->core_file(saved->id)), "core.toml");
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ((*tree)["socks5_proxy"].value_or(std::string()), "socks5://127.0.0.1:1080");
}

TEST_F(Runtime, PreflightFindingsInCheckOrder) {
  auto a = new_instance("a", InstanceKind::Tun);
  auto b = new_instance("b", InstanceKind::Tun);  // same virtual IP as a
  deps_.is_elevated = [] { return false; };
  deps_.port_is_free = [](std::uint16_t) { return false; };
  auto found = prepare_start(*m_, deps_, a.id);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (std::vector<ErrorKind>{ErrorKind::PermissionRequired, ErrorKind::SubnetConflict,
                                            ErrorKind::PortConflict}));

  auto c = new_instance("c");
  c.kernel_version = "9.9.9";
  c.network.secret_ref = "dpapi:nothing-here";
  ASSERT_TRUE(store_->save_instance(c));
  deps_.port_is_free = nullptr;
  EXPECT_EQ(*prepare_start(*m_, deps_, c.id),
            (std::vector<ErrorKind>{ErrorKind::KernelMissing, ErrorKind::SecretUnavailable}));
  c.kernel_version = "not a version";
  ASSERT_TRUE(store_->save_instance(c));
  EXPECT_EQ(prepare_start(*m_, deps_, c.id)->front(), ErrorKind::KernelUnsupported);
  EXPECT_EQ(prepare_start(*m_, deps_, "missing").error().variant(), ManagerError::Variant::Store);
}

TEST_F(Runtime, SecretsAreRequiredAndStoredAsTyped) {
  auto c = config::InstanceConfig::create("blank");
  c.network.name = "n";
  auto refused = save_new_instance(*m_, c, "   ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "network secret must not be empty");
  auto saved = new_instance("typed");
  EXPECT_EQ(*read_network_secret(*m_, saved.id), " s3cret ");
  ASSERT_TRUE(set_network_secret(*m_, saved.id, "new"));
  EXPECT_EQ(*read_network_secret(*m_, saved.id), "new");
}

}  // namespace
}  // namespace qrb::instance
