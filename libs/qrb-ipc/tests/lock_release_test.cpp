// Waits on child programs happen without the backend lock: other instances' operations go on
// meanwhile, and operations on the same instance still come one after the other.
#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace qrb::ipc
