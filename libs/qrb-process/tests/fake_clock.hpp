#pragma once
// A clock whose sleeps only move its hands.
#include "qrb/platform/clock.hpp"

namespace qrb::process::testing {

class FakeClock final : public platform::Clock {
 public:
  std::int64_t now_unix_ms() const override { return 1'700'000'000'000 + mono_; }
  std::int64_t monotonic_ms() const override { return mono_; }
  void sleep_ms(std::int64_t ms) override { mono_ += ms; }
  std::int64_t mono_ = 1000;
};

}  // namespace qrb::process::testing
