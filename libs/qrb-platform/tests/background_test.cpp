// The program's own threads: a throw is one logged line, never the end of the program.
#include "qrb/platform/background.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qrb::platform {
namespace {

using namespace std::chrono_literals;

// Collects what reaches the installed log for the test's lifetime.
class BackgroundLog : public ::testing::Test {
 protected:
  void SetUp() override {
    set_background_log([this](std::string_view level, std::string_view message) {
      std::lock_guard lk(mu_);
      lines_.push_back(std::string(level) + " " + std::string(message));
    });
  }
  void TearDown() override { set_background_log(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard lk(mu_);
    return lines_;
  }

  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(BackgroundLog, AThrowingBodyIsOneLineAndTheCallerGoesOn) {
  EXPECT_TRUE(run_caught("整理", [] {}));
  EXPECT_FALSE(run_caught("整理", [] { throw std::runtime_error("disk gone"); }));
  EXPECT_FALSE(run_caught("整理", [] { throw 7; }));
  EXPECT_EQ(lines(), (std::vector<std::string>{"ERROR 整理异常退出：disk gone",
                                               "ERROR 整理异常退出：unknown failure"}));
}

TEST_F(BackgroundLog, AStopThreadWatchesItsFlagAndSurvivesItsBodysThrow) {
  auto looping = StopThread::start("qrb-test-loop", [](const StopSignal& stop) {
    while (!stop.requested()) std::this_thread::sleep_for(5ms);
  });
  ASSERT_TRUE(looping) << looping.error();
  EXPECT_TRUE(looping->joinable());
  std::thread other([&] { looping->stop(); });  // two stops at once, as an exit and the owner's end
  looping->stop();
  other.join();
  EXPECT_FALSE(looping->joinable());

  auto throwing =
      StopThread::start("qrb-test-throw", [](const StopSignal&) { throw std::runtime_error("lost"); });
  ASSERT_TRUE(throwing) << throwing.error();
  throwing->stop();
  EXPECT_EQ(lines(), std::vector<std::string>{"ERROR 线程 qrb-test-throw 异常退出：lost"});

  // Moving a handle over a running one stops the one it replaces.
  auto first = StopThread::start("qrb-test-a", [](const StopSignal& stop) {
    while (!stop.requested()) std::this_thread::sleep_for(5ms);
  });
  ASSERT_TRUE(first);
  StopThread held = std::move(*first);
  held = StopThread();
  EXPECT_FALSE(held.joinable());
}

// A body waiting on its signal sleeps the whole wait unless stopped, and a stop wakes it at once.
TEST_F(BackgroundLog, AStopWakesAWaitingBodyAtOnce) {
  std::atomic<int> timed_out{0};
  auto waiting = StopThread::start("qrb-test-wait", [&](const StopSignal& stop) {
    if (!stop.wait_for(1)) ++timed_out;
    while (!stop.wait_for(100'000)) ++timed_out;
  });
  ASSERT_TRUE(waiting) << waiting.error();
  std::this_thread::sleep_for(50ms);
  const auto asked = std::chrono::steady_clock::now();
  waiting->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  EXPECT_EQ(timed_out.load(), 1);
  EXPECT_FALSE(waiting->joinable());

  StopSignal signal;
  EXPECT_FALSE(signal.wait_for(0));
  signal.request();
  EXPECT_TRUE(signal.wait_for(100'000));
  EXPECT_TRUE(signal.flag().load());
}

TEST_F(BackgroundLog, ABoundedPoolRunsEachItemOnceOnAtMostItsWorkers) {
  struct Case {
    std::size_t count, workers, most_at_once;
  } cases[] = {{0, 4, 0}, {1, 4, 1}, {10, 3, 3}, {5, 0, 1}};
  for (const auto& c : cases) {
    std::mutex mu;
    std::vector<int> runs(c.count, 0);
    std::size_t busy = 0, peak = 0;
    for_each_bounded(
        c.count, c.workers,
        [&](std::size_t i) {
          {
            std::lock_guard lk(mu);
            ++runs[i];
            peak = std::max(peak, ++busy);
          }
          std::this_thread::sleep_for(20ms);
          std::lock_guard lk(mu);
          --busy;
          if (i == 1) throw std::runtime_error("item 1");
        },
        "探测");
    for (std::size_t i = 0; i < c.count; ++i)
      EXPECT_EQ(runs[i], 1) << c.count << "/" << c.workers << " #" << i;
    EXPECT_LE(peak, c.most_at_once) << c.count << "/" << c.workers;
  }
  // Item 1 threw in the two cases that have one; the other items still ran.
  EXPECT_EQ(lines(), (std::vector<std::string>{"ERROR 探测异常退出：item 1", "ERROR 探测异常退出：item 1"}));
}

}  // namespace
}  // namespace qrb::platform
