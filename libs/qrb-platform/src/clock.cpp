/*
 * Reads wall and steady time in milliseconds, and sleeps, behind the Clock interface.
 */
#include "qrb/platform/clock.hpp"

#include <thread>

namespace qrb::platform {

std::int64_t SystemClock::now_unix_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Counts from an arbitrary start, so only the difference between two readings means anything.
std::int64_t SystemClock::monotonic_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep_ms(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t stamp_ms(const Clock& clock) {
  const std::int64_t ms = clock.now_unix_ms();
  // A wall clock set before 1970 gives 0; a plain cast would turn -1 into 18446744073709551615.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Clock& system_clock() {
  static SystemClock clock;  // stateless, so sharing it is harmless
  return clock;
}

}  // namespace qrb::platform
