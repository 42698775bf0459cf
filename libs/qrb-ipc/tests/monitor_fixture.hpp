/*
 * Gives the monitoring tests a backend in which time and the control tool's answers are under the
 * test's control. Each call to the tool is counted and its port noted, then it either returns the
 * scripted error or goes on to the real runner. The fixture hands the clock and the runner to the
 * backend's runtime, and its helpers create and start instances through the same operations the
 * program uses.
 */
#pragma once
// A backend whose clock can jump past cool-downs and whose control tool can be made to fail,
// with the stand-in kernel behind it otherwise.
#include <signal.h>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "backend_fixture.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/rpc/client.hpp"
#include "qrb/testing/clocks.hpp"

namespace qrb::ipc::testing {

class ScriptedCli final : public rpc::CliRunner {
 public:
  Result<rpc::Json, rpc::RpcError> run(const rpc::RpcContext& ctx, std::string_view word) override {
    {
      // The mutex covers only the bookkeeping; it is released before the real run, so a slow
      // control tool does not block fail_with() or the counters.
      std::lock_guard lock(mu_);
      ++calls_;
      // Noted before the failure check, so a call that is made to fail still counts.
      ports_.push_back(ctx.port);
      if (failure_) return fail(*failure_);
    }
    return real_.run(ctx, word);
  }
  void fail_with(std::optional<rpc::RpcError> e) {
    std::lock_guard lock(mu_);
    failure_ = std::move(e);
  }
  int calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // The RPC ports asked since the last call.
  std::vector<std::uint16_t> take_ports() {
    std::lock_guard lock(mu_);
    return std::exchange(ports_, {});
  }

 private:
  rpc::ProcessCliRunner real_;
  std::mutex mu_;
  std::optional<rpc::RpcError> failure_;
  int calls_ = 0;
  std::vector<std::uint16_t> ports_;
};

class MonitorTest : public BackendTest {
 protected:
  MonitorTest() {
    runtime_.clock = &clock_;
    runtime_.cli = cli_;
  }

  std::string create(const std::string& name) {
    CreateInstanceInput in;
    in.name = name;
    in.secret = "team-secret";
    in.kind = config::InstanceKind::Relay;
    config::ListenersSection l;
    l.tcp = l.udp = testing::listener_port();
    in.listeners = l;
    auto v = create_instance(*backend_, in);
    EXPECT_TRUE(v) << v.error();
    // EXPECT_TRUE does not end the test, so a failed create returns an empty id; tests check
    // HasFailure() before relying on it.
    return v ? v->id : std::string();
  }
  std::string start(const std::string& name) {
    auto id = create(name);
    auto v = start_instance(*backend_, id);
    EXPECT_TRUE(v) << v.error() << " (" << v.error().detail.value_or("") << ")";
    return id;
  }
  std::uint32_t pid_of(const std::string& id) {
    auto s = backend_->lock();
    auto info = s->manager->process_info(id);
    // 0 means the manager has no process for this id.
    return info ? info->pid : 0;
  }

  testkit::JumpClock clock_;
  std::shared_ptr<ScriptedCli> cli_ = std::make_shared<ScriptedCli>();
};

}  // namespace qrb::ipc::testing
