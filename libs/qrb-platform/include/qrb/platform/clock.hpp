#pragma once
// Time as an interface, so timing rules can be tested without sleeping.
#include <chrono>
#include <cstdint>

namespace qrb::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock milliseconds since 1970 (event times, time stamps).
  virtual std::int64_t now_unix_ms() const = 0;
  // Monotonic milliseconds (deadlines, backoff windows).
  virtual std::int64_t monotonic_ms() const = 0;
  virtual void sleep_ms(std::int64_t ms) = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_unix_ms() const override;
  std::int64_t monotonic_ms() const override;
  void sleep_ms(std::int64_t ms) override;
};

// Shared default for code that was not handed a clock of its own.
Clock& system_clock();

// The wall-clock time as stamps and samples carry it: a clock set before 1970 gives 0.
std::uint64_t stamp_ms(const Clock& clock);

}  // namespace qrb::platform
