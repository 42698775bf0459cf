// The task runner: jobs run beside the caller, finished ones are joined by the next start, and
// the runner's end waits for those still running.
#include "qrb/appcore/task_runner.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>

namespace qrb::appcore {
namespace {

TEST(TaskRunner, FinishedJobsAreJoinedByTheNextStartAndTheEndWaitsForTheRest) {
  std::atomic<int> finished{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    TaskRunner runner;
    runner.start([&, released] {
      released.wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished.fetch_add(1);
    });
    // One after the other, each started once the one before has counted itself: the runner
    // keeps only the few not yet joined, not all of them.
    for (int i = 1; i <= 100; ++i) {
      runner.start([&] { finished.fetch_add(1); });
      while (finished.load() < i) std::this_thread::yield();
    }
    EXPECT_LT(runner.held(), 50u);
    release.set_value();
  }
  EXPECT_EQ(finished.load(), 101);
}

TEST(TaskRunner, JoinAllLeavesTheRunnerUsable) {
  TaskRunner runner;
  std::atomic<int> ran{0};
  runner.start([&] { ran.fetch_add(1); });
  runner.join_all();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(runner.held(), 0u);
  runner.start([&] { ran.fetch_add(1); });
  runner.join_all();
  EXPECT_EQ(ran.load(), 2);
}

TEST(TaskRunner, AReapedChildLeavesNoZombie) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(0);
  reap_in_background(pid);
  // Once reaped, the pid is no child of ours any more.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
}

}  // namespace
}  // namespace qrb::appcore
