#pragma once
// Clocks for tests, so timing rules are checked without waiting for them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "qrb/platform/clock.hpp"

namespace qrb::testkit {

// Time that moves only when the code under test sleeps or the test advances it. With
// `yield_on_sleep`, each sleep also gives up a real millisecond so child processes can run.
class ManualClock : public platform::Clock {
 public:
  explicit ManualClock(std::int64_t start_ms = 0, bool yield_on_sleep = false)
      : now_ms_(start_ms), yield_(yield_on_sleep) {}
  std::int64_t now_unix_ms() const override { return now_ms_; }
  std::int64_t monotonic_ms() const override { return now_ms_; }
  void sleep_ms(std::int64_t ms) override {
    now_ms_ += ms;
    if (yield_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void advance(std::int64_t ms) { now_ms_ += ms; }
  std::int64_t now_ms() const { return now_ms_; }

 private:
  std::atomic<std::int64_t> now_ms_;
  bool yield_;
};

// Real time plus whatever the test has jumped ahead, for code that also waits on real children.
class JumpClock final : public platform::Clock {
 public:
  std::int64_t now_unix_ms() const override { return platform::system_clock().now_unix_ms() + offset_; }
  std::int64_t monotonic_ms() const override { return platform::system_clock().monotonic_ms() + offset_; }
  void sleep_ms(std::int64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void advance(std::int64_t ms) { offset_ += ms; }

 private:
  std::atomic<std::int64_t> offset_{0};
};

}  // namespace qrb::testkit
