// The command table in process: what a harness cannot provoke (an unmanaged state, a
// background task that fails), and the reachability probe.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include "qrb/commands/command_table.hpp"
#include "qrb/commands/endpoint_probe.hpp"
#include "qrb/commands/recording_shell.hpp"
#include "qrb/ipc/backend_lifecycle.hpp"
#include "qrb/kernel/transfer_runner.hpp"

namespace qrb::commands {
namespace {

namespace fs = std::filesystem;

TEST(CommandTableState, CommandsThatNeedStateWaitForIt) {
  RecordingShell shell;
  CommandTable table(shell);
  EXPECT_EQ(
      table.call({"list_instances", "{}"}),
      (Reply{
          false,
          R"("state not managed for field `state` on command `list_instances`. You must call `.manage()` before using this command")"}));
  EXPECT_EQ(table.call({"updater_enabled", ""}), (Reply{true, "true"}));
  bool answered = false;
  EXPECT_FALSE(table.invoke({"no_such_command", "{}"}, [&](Reply) { answered = true; }));
  EXPECT_FALSE(answered);
  EXPECT_EQ(command_not_found_text("x"), "Command x not found");
}

class Throwing final : public kernel::TransferRunner {
 public:
  Result<kernel::ToolRun, std::string> run(const kernel::ToolCommand&, std::chrono::milliseconds,
                                           const kernel::ChunkSink&, const kernel::OutputSink&) override {
    throw std::runtime_error("transfer runner exploded");
  }
};

TEST(CommandTableState, AFailedBackgroundTaskIsAnInternalError) {
  char tmpl[] = "/tmp/qrb-table-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  ::setenv("QUORBEL_HOME_OVERRIDE", root.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  ipc::BackendOptions options;
  options.manager.secrets = config::ConfigStore(root / ".quorbel").secret_store(root / "secret.key");
  options.find_bundled_kernel = [] { return std::optional<fs::path>(); };
  options.system.transfers = std::make_shared<Throwing>();
  auto backend = ipc::backend_init(std::move(options));
  ASSERT_TRUE(backend) << backend.error();
  {
    RecordingShell shell;
    CommandTable table(shell);
    table.manage(std::move(backend).value());
    auto dl = table.call({"download_kernel", R"({"input":{"version":"2.4.5"}})"});
    EXPECT_EQ(
        dl,
        (Reply{
            false,
            R"({"code":"B1900","detail":"下载任务异常退出: transfer runner exploded","hint":"重试一次；若持续出现请导出日志","message":"内部错误"})"}));
    auto cat = table.call({"list_remote_kernels", "{}"});
    EXPECT_EQ(
        cat,
        (Reply{
            false,
            R"({"code":"B1900","detail":"远端内核目录任务异常退出: transfer runner exploded","hint":"重试一次；若持续出现请导出日志","message":"内部错误"})"}));
    // The table goes on answering.
    EXPECT_EQ(table.call({"list_instances", ""}), (Reply{true, "[]"}));
    // Exactly these three answer from a worker; the others on the caller's thread.
    const std::pair<std::string_view, bool> on_worker[] = {{"download_kernel", true},
                                                           {"list_remote_kernels", true},
                                                           {"probe_endpoints", true},
                                                           {"list_instances", false}};
    for (const auto& [name, worker] : on_worker) {
      std::promise<std::thread::id> answered_on;
      auto answered = answered_on.get_future();
      ASSERT_TRUE(table.invoke({name, R"({"input":{"version":"2.4.5"},"targets":[]})"},
                               [&](Reply) { answered_on.set_value(std::this_thread::get_id()); }));
      EXPECT_EQ(answered.get() != std::this_thread::get_id(), worker) << name;
    }
  }
  ::unsetenv("QUORBEL_HOME_OVERRIDE");
  fs::remove_all(root);
}

TEST(CommandTableState, AnOperationThatThrowsIsAnInternalErrorAndReleasesTheLock) {
  char tmpl[] = "/tmp/qrb-table-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  ::setenv("QUORBEL_HOME_OVERRIDE", root.c_str(), 1);
  ipc::BackendOptions options;
  options.manager.secrets = config::ConfigStore(root / ".quorbel").secret_store(root / "secret.key");
  options.find_bundled_kernel = [] { return std::optional<fs::path>(); };
  options.system.set_autostart = [](bool) -> Result<void, process::ProcessError> {
    throw std::runtime_error("autostart tool exploded");
  };
  auto backend = ipc::backend_init(std::move(options));
  ASSERT_TRUE(backend) << backend.error();
  {
    RecordingShell shell;
    CommandTable table(shell);
    table.manage(std::move(backend).value());
    EXPECT_EQ(
        table.call({"update_settings", R"({"input":{"autoStart":true}})"}),
        (Reply{
            false,
            R"({"code":"B1900","detail":"update_settings: autostart tool exploded","hint":"重试一次；若持续出现请导出日志","message":"内部错误"})"}));
    EXPECT_TRUE(table.call({"get_settings", ""}).ok);  // the lock was released
  }
  ::unsetenv("QUORBEL_HOME_OVERRIDE");
  fs::remove_all(root);
}

// A listener on 127.0.0.1 and a port on which nothing listens.
struct Ports {
  Ports() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 64);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    open = ntohs(a.sin_port);
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    a.sin_port = 0;
    ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    closed = ntohs(a.sin_port);
    ::close(probe);  // bound once, never listened on: refused
  }
  ~Ports() { ::close(listener); }
  int listener;
  std::uint16_t open = 0, closed = 0;
};

TEST(EndpointProbe, AnswersEveryTargetInOrder) {
  Ports ports;
  EXPECT_TRUE(probe_endpoints({}).empty());
  std::vector<ipc::ProbeTarget> targets = {
      {"up", "127.0.0.1", ports.open},
      {"down", "127.0.0.1", ports.closed},
      {"up", "localhost", ports.open},  // same id twice: two results
      {"nameless", "", ports.open},     // nothing to resolve
  };
  auto results = probe_endpoints(targets);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].id, "up");
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[1].id, "down");
  EXPECT_FALSE(results[1].ok);
  EXPECT_EQ(results[1].latency_ms, 0u);
  EXPECT_EQ(results[2].id, "up");
  EXPECT_EQ(results[3].id, "nameless");
  EXPECT_FALSE(results[3].ok);
}

TEST(EndpointProbe, ALongListRunsOnBoundedWorkersAndKeepsItsOrder) {
  Ports ports;
  std::vector<ipc::ProbeTarget> targets;
  for (int i = 0; i < 100; ++i)
    targets.push_back({std::to_string(i), "127.0.0.1", i % 2 ? ports.closed : ports.open});
  auto results = probe_endpoints(targets, kProbeTimeout, 4);
  ASSERT_EQ(results.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(results[i].id, std::to_string(i));
    EXPECT_EQ(results[i].ok, i % 2 == 0) << i;
  }
}

TEST(EndpointProbe, TheTableAnswersFromAWorker) {
  Ports ports;
  RecordingShell shell;
  CommandTable table(shell);  // no state: the probe takes none
  const std::string args =
      R"({"targets":[{"id":"a","host":"127.0.0.1","port":)" + std::to_string(ports.closed) + "}]}";
  auto r = table.call({"probe_endpoints", args});
  EXPECT_EQ(r, (Reply{true, R"([{"id":"a","ok":false,"latency_ms":0}])"}));
  std::atomic<bool> answered_on_caller{false};
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> done{false};
  ASSERT_TRUE(table.invoke({"probe_endpoints", args}, [&](Reply) {
    answered_on_caller = std::this_thread::get_id() == caller;
    done = true;
  }));
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(answered_on_caller);
}

// A listener whose queue is full and that never accepts: a further connection waits unanswered.
struct Unanswered {
  Unanswered() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    for (int i = 0; i < 4; ++i) {
      fillers[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fillers[i], reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
  }
  ~Unanswered() {
    for (int fd : fillers) ::close(fd);
    ::close(listener);
  }
  int listener;
  int fillers[4];
  std::uint16_t port = 0;
};

TEST(EndpointProbe, ATableThatGoesEndsItsProbesAtOnce) {
  Unanswered silent;
  const std::string args =
      R"({"targets":[{"id":"a","host":"127.0.0.1","port":)" + std::to_string(silent.port) + "}]}";
  RecordingShell shell;
  std::promise<Reply> reply;
  auto table = std::make_unique<CommandTable>(shell);
  ASSERT_TRUE(table->invoke({"probe_endpoints", args}, [&](Reply r) { reply.set_value(std::move(r)); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the probe waits for its connection
  const auto going = std::chrono::steady_clock::now();
  table.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - going, std::chrono::milliseconds(500));
  EXPECT_EQ(reply.get_future().get(), (Reply{true, R"([{"id":"a","ok":false,"latency_ms":0}])"}));
}

}  // namespace
}  // namespace qrb::commands
