/*
 * Covers what happens after a kernel exits: its log tail is read and masked, the tail is turned
 * into a hint with an error kind and a message, and a backoff decides when or whether to start
 * again. The tail tests write real files into a temporary directory, which they remove at the end.
 */
#include "qrb/instance/launch_hint.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qrb/instance/log_masking.hpp"
#include "qrb/instance/restart_backoff.hpp"

namespace qrb::instance {
namespace {

using config::ErrorKind;

TEST(KernelFailureHint, FirstMatchWins) {
  struct Case {
    const char* tail;
    bool elevated;
    ErrorKind kind;
    const char* message;
  };
  // The elevated flag matters as well as the text. A listen failure gives the address up to the
  // comma or closing bracket; the upper-case row still counts as a port conflict but yields no
  // address, so the general message is used. The exit code in each message is the 1 passed below.
  const Case cases[] = {
      {"x\nFailed to create adapter: 0x80070005", true, ErrorKind::TunNameInUse,
       "虚拟网卡创建失败：检查 /dev/net/tun 是否可用（tun 模块已加载），或删除同名的残留 TUN 设备（exit=1）"},
      {"拒绝访问", false, ErrorKind::PermissionRequired,
       "以管理员身份重新启动 Quorbel 后再启动 TUN 实例（exit=1）"},
      {"failed to create adapter", false, ErrorKind::LaunchFailed, "查看实例日志末尾定位崩溃原因（exit=1）"},
      {"boot\nError: failed to listen on 0.0.0.0:11010, os error 10048\nmore", false, ErrorKind::PortConflict,
       "监听地址 0.0.0.0:11010 已被占用，在实例设置里换一个端口（exit=1）"},
      {"tunnel (failed to listen on tcp://[::]:11010).", false, ErrorKind::PortConflict,
       "监听地址 tcp://[::]:11010 已被占用，在实例设置里换一个端口（exit=1）"},
      {"Address already in use (os error 98)", false, ErrorKind::PortConflict,
       "监听端口已被占用，在实例设置里换一个端口（exit=1）"},
      {"FAILED TO LISTEN ON 1.2.3.4:5", false, ErrorKind::PortConflict,
       "监听端口已被占用，在实例设置里换一个端口（exit=1）"},
      {"", true, ErrorKind::LaunchFailed, "查看实例日志末尾定位崩溃原因（exit=1）"},
  };
  for (const auto& c : cases) {
    auto h = kernel_failure_hint(c.tail, c.elevated, 1);
    EXPECT_EQ(h.kind, c.kind) << c.tail;
    EXPECT_EQ(h.message, c.message) << c.tail;
  }
}

TEST(KernelLogTail, LastTwelveLinesDecodedLossily) {
  char tmpl[] = "/tmp/qrb-hint-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  const auto log = dir / "core-x.log";
  {
    std::ofstream out(log, std::ios::binary);
    for (int i = 0; i < 20; ++i) out << "line " << i << "\r\n";
    out << "bad byte \xFF here\n";
    out << "failed to listen on 0.0.0.0:11010, os error 98\n";
  }
  const std::string tail = kernel_log_tail_text(log, dir, {});
  EXPECT_EQ(tail.rfind("line 10\nline 11\n", 0), 0u) << tail;
  // The invalid byte comes back as U+FFFD, three bytes in UTF-8.
  EXPECT_NE(tail.find("bad byte \xEF\xBF\xBD here\n"), std::string::npos);
  EXPECT_EQ(kernel_failure_hint(tail, false, 1).kind, ErrorKind::PortConflict);
  EXPECT_EQ(kernel_log_tail_text(dir / "missing.log", dir, {}), "");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(kernel_log_file_name("2026-12-26T00:30:00Z"), "core-20261226T003000Z.log");
}

TEST(KernelLogTail, MaskedWithTheInstancesSecrets) {
  char tmpl[] = "/tmp/qrb-hint-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  const auto log = dir / "core-x.log";
  std::ofstream(log) << "network_secret = \"  team \"\n"
                        "joined network as team\n"
                        "local_private_key = \"key==\"\n"
                        "handshake with key== done\n";
  config::InstanceConfig c;
  c.advanced.local_private_key = " key== ";
  const auto secrets = kernel_log_secrets(c, "  team ");
  // The network secret is listed as written and trimmed, since the kernel may print either; the
  // key appears only trimmed.
  EXPECT_EQ(secrets, (std::vector<std::string>{"  team ", "key==", "team"}));
  EXPECT_EQ(kernel_log_tail_text(log, dir, secrets),
            "network_secret = \"***\"\njoined network as ***\nlocal_private_key = \"***\"\n"
            "handshake with *** done");
  EXPECT_TRUE(kernel_log_secrets(config::InstanceConfig{}, " ").empty());
  std::filesystem::remove_all(dir);
}

TEST(KernelLogTail, ASecretHoldingCrLfIsMaskedThoughTheTailDropsTheCrs) {
  char tmpl[] = "/tmp/qrb-hint-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  const auto log = dir / "core-x.log";
  // The tail joins its lines with a bare LF, so the secret as given no longer occurs in it. It
  // must still be masked across the break, and its second line also where it stands alone.
  std::ofstream(log, std::ios::binary) << "peer said pass\r\nword1234 twice\r\n"
                                          "then word1234 alone\r\n";
  EXPECT_EQ(kernel_log_tail_text(log, dir, {"pass\r\nword1234"}), "peer said *** twice\nthen *** alone");
  std::filesystem::remove_all(dir);
}

TEST(RestartBackoff, ScheduleWindowAndGiveUp) {
  const RestartPolicy policy;
  std::uint32_t attempts = 0;
  // Each run lasts 500 ms, so the attempts add up and the delay doubles from 1000 to 16000 ms.
  for (std::uint64_t expected : {1000, 2000, 4000, 8000, 16000}) {
    auto d = restart_backoff(policy, attempts, 500);
    EXPECT_EQ(d, (BackoffDecision{expected, false, attempts + 1}));
    attempts = d.next_attempts;
  }
  // After five attempts a run of 59999 ms gives up; one millisecond more counts as stable and
  // starts again at attempt 1 with 1000 ms.
  EXPECT_EQ(restart_backoff(policy, attempts, 59999), (BackoffDecision{0, true, 5}));
  EXPECT_EQ(restart_backoff(policy, attempts, 60000), (BackoffDecision{1000, false, 1}));
  // A factor of 0 keeps the base delay. With factor 2 and 90 attempts the doubling would exceed 64
  // bits, and the result must be the 32000 ms cap, not a wrapped number.
  EXPECT_EQ(restart_backoff(RestartPolicy{1000, 0, 32000, 50}, 40, 0).delay_ms, 1000u);
  EXPECT_EQ(restart_backoff(RestartPolicy{1000, 2, 32000, 100}, 90, 0).delay_ms, 32000u);
}

}  // namespace
}  // namespace qrb::instance
