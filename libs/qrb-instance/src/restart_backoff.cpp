/*
 * Works out the wait before the next restart, counting from zero again once the last event is
 * kRestartWindowMs or more ago.
 */
#include "qrb/instance/restart_backoff.hpp"

#include <algorithm>

namespace qrb::instance {

BackoffDecision restart_backoff(const RestartPolicy& policy, std::uint32_t attempts,
                                std::uint64_t ms_since_last_event) {
  const std::uint32_t n = ms_since_last_event < kRestartWindowMs ? attempts : 0;
  if (n >= policy.max_attempts) return {0, true, n};
  const std::uint64_t factor = policy.factor == 0 ? 1 : policy.factor;
  std::uint64_t delay = policy.base_ms;
  // With base 1000, factor 2 and cap 5000, n from 0 to 3 gives 1000, 2000, 4000 and 5000.
  for (std::uint32_t i = 0; i < n; ++i) {
    // Saturate at the cap instead of overflowing.
    delay = delay > policy.cap_ms / factor ? policy.cap_ms : std::min(delay * factor, policy.cap_ms);
  }
  return {delay, false, n + 1};
}

}  // namespace qrb::instance
