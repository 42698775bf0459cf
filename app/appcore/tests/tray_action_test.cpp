// A tray start or stop answers as the page's command would, also when the operation throws.
#include "qrb/appcore/tray_action.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <stdexcept>

#include "qrb/ipc/backend_lifecycle.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/platform/background.hpp"
#include "qrb/testing/port_claims.hpp"
#include "qrb/testing/temp_dir.hpp"

namespace qrb::appcore {
namespace {

// Gives each test its own home directory and collects the background log as "LEVEL message" lines.
// mu_ is there because the log callback may run on a thread other than the test's.
class TrayActionTest : public testkit::TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    ::setenv("QUORBEL_HOME_OVERRIDE", root_.c_str(), 1);
    platform::set_background_log([this](std::string_view level, std::string_view message) {
      std::lock_guard lk(mu_);
      log_.push_back(std::string(level) + " " + std::string(message));
    });
  }
  void TearDown() override {
    // The callback holds this, so it is taken out before the fixture's members go. The backend is
    // dropped next, before the base class tears down its temporary directory.
    platform::set_background_log(nullptr);
    backend_.reset();
    ::unsetenv("QUORBEL_HOME_OVERRIDE");
    TempDir::TearDown();
  }

  std::mutex mu_;
  std::vector<std::string> log_;
  std::unique_ptr<ipc::SharedBackend> backend_;
};

TEST_F(TrayActionTest, AStartThatThrowsAnswersTheInternalErrorAndLogsOneLine) {
  ipc::BackendOptions options;
  options.manager.secrets = config::ConfigStore(root_ / ".quorbel").secret_store(root_ / "secret.key");
  options.manager.port_probe = instance::testing::claimed_port_probe();
  // Reports that no kernel came with the program, so the test doesn't depend on what is installed
  // around it.
  options.find_bundled_kernel = [] { return std::optional<std::filesystem::path>(); };
  // A TUN instance's start asks whether we may create the adapter: that answer throws here.
  options.runtime.is_elevated = []() -> bool { throw std::runtime_error("no answer about rights"); };
  auto opened = ipc::backend_init(std::move(options));
  ASSERT_TRUE(opened) << opened.error();
  backend_ = std::move(opened).value();
  ipc::CreateInstanceInput in;
  in.name = "tun";
  in.secret = "team-secret";
  in.kind = config::InstanceKind::Tun;
  in.ipv4 = "10.144.144.7";
  config::ListenersSection l;
  // Ports 23000 to 23999, picked by process id so that test processes running side by side seldom
  // meet: pid 41234 gives 23234.
  l.tcp = l.udp = static_cast<std::uint16_t>(23000 + ::getpid() % 1000);
  in.listeners = l;
  auto made = ipc::create_instance(*backend_, in);
  ASSERT_TRUE(made) << made.error();

  // The exception has to be caught inside this call; if it came through, the test would fail here
  // without reaching the checks on the answer.
  auto started = run_tray_action(*backend_, {"start", made->id});
  ASSERT_FALSE(started);
  // The detail joins the action's label and the exception's own text, and the log line below also
  // names the instance.
  EXPECT_EQ(started.error(),
            config::ApiError::internal().with_detail("托盘启动实例: no answer about rights"));
  EXPECT_EQ(log_,
            std::vector<std::string>{"ERROR 托盘启动实例 " + made->id + " 异常退出：no answer about rights"});

  // The backend goes on: the instance is not left mid-start, and a stop answers its own error.
  EXPECT_FALSE(backend_->lock()->manager->in_transition(made->id));
  // Listing needs the backend again after the throw, so a good answer shows that it still serves
  // calls.
  auto listed = ipc::list_instances(*backend_);
  ASSERT_TRUE(listed) << listed.error();
  auto stopped = run_tray_action(*backend_, {"stop", made->id});
  // The same stop is made directly as the yardstick, so the tray's error has to equal the
  // command's without the text being spelled out here.
  EXPECT_EQ(stopped.error(), ipc::stop_instance(*backend_, made->id).error());
  // An ordinary error answer isn't logged; only the throw above left a line.
  EXPECT_EQ(log_.size(), 1u);
}

}  // namespace
}  // namespace qrb::appcore
