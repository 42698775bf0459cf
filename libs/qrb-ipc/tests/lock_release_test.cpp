// Waits on child programs happen without the backend lock: other instances' operations go on
// meanwhile, and operations on the same instance still come one after the other.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "monitor_fixture.hpp"
#include "qrb/ipc/collector.hpp"
#include "qrb/ipc/dashboard.hpp"
#include "qrb/ipc/monitor_queries.hpp"

namespace qrb::ipc {
namespace {

class LockRelease : public testing::MonitorTest {};

TEST_F(LockRelease, OthersGoOnWhileAKernelTakesItsTimeToStop) {
  ::setenv("QRB_STANDIN_RUN", "ignore-term", 1);  // ends only when killed, after the stop's wait
  const auto slow = start("slow");
  ::unsetenv("QRB_STANDIN_RUN");
  const auto quick = start("quick");
  ASSERT_FALSE(HasFailure());
  clock_.advance(3000);

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    auto r = stop_instance(*backend_, slow);
    EXPECT_TRUE(r) << r.error();
    stopped = true;
  });
  // Wait until the stop is under way, then ask for everything else while it waits.
  for (int i = 0; i < 500; ++i) {
    if (backend_->lock()->manager->in_transition(slow)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto list = list_instances(*backend_);
  ASSERT_TRUE(list) << list.error();
  bool shown_stopping = false;
  for (const auto& v : *list)
    if (v.id == slow) shown_stopping = v.status.state == InstanceState::Stopping;
  EXPECT_TRUE(shown_stopping);
  EXPECT_TRUE(instance_metrics(*backend_, quick).samples.size() == 1);
  EXPECT_TRUE(dashboard_summary(*backend_, false));
  EXPECT_TRUE(instance_node(*backend_, quick));
  auto pass = sample_instances(*backend_);  // the stopping one is left alone
  for (const auto& e : pass) EXPECT_EQ(e.instance_id(), quick);
  EXPECT_FALSE(stopped.load()) << "the answers above waited for the stop";

  // A start of the same instance waits for the stop to finish, then starts it again.
  auto again = start_instance(*backend_, slow);
  EXPECT_TRUE(stopped.load());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->status.state, InstanceState::Running);
  stopper.join();
}

// Probes the kernel for real, except that an armed probe first runs the test's hook and then
// throws, as a wait on a child program may (a thread that cannot start, memory running out).
class ThrowingProbes final : public kernel::ProbeRunner {
 public:
  Result<kernel::ProbeOutput, kernel::ProbeRunError> run(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args) override {
    if (auto hook = std::exchange(before_throw, nullptr)) {
      hook();
      throw std::runtime_error("the wait failed");
    }
    return real_.run(program, args);
  }
  std::function<void()> before_throw;

 private:
  kernel::SpawnProbeRunner real_;
};

class ReleasedWait : public LockRelease {
 protected:
  ReleasedWait() { runtime_.probes = probes_; }
  std::shared_ptr<ThrowingProbes> probes_ = std::make_shared<ThrowingProbes>();
};

TEST_F(ReleasedWait, AnExceptionInsideTheWaitUnwindsWithTheLockHeld) {
  const auto id = create("office");
  ASSERT_FALSE(HasFailure());
  // While the start's probe waits, another caller takes the lock and holds it a while. The
  // probe throws meanwhile: the start must take the lock back before anything it unwinds
  // (the transition it marked) changes the state the other caller is looking at.
  std::promise<void> holding;
  std::future<std::pair<bool, bool>> seen;
  probes_->before_throw = [&] {
    seen = std::async(std::launch::async, [&] {
      auto s = backend_->lock();
      const bool before = s->manager->in_transition(id);
      holding.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return std::pair{before, s->manager->in_transition(id)};
    });
    holding.get_future().wait();
  };
  EXPECT_THROW((void)start_instance(*backend_, id), std::runtime_error);
  const auto [before, after] = seen.get();
  EXPECT_TRUE(before);
  EXPECT_TRUE(after) << "the transition ended while another caller held the lock";

  // The bookkeeping is whole: no transition left behind, no port kept, and the instance starts.
  {
    auto s = backend_->lock();
    EXPECT_FALSE(s->manager->in_transition(id));
    EXPECT_FALSE(s->manager->ports().book().allocated.contains(id));
  }
  auto again = start_instance(*backend_, id);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->status.state, InstanceState::Running);
}

}  // namespace
}  // namespace qrb::ipc
