#pragma once
// How long to wait before restarting a kernel that crashed, and when to give up.
#include <cstdint>

namespace qrb::instance {

struct RestartPolicy {
  std::uint64_t base_ms = 1000;
  std::uint32_t factor = 2;
  std::uint64_t cap_ms = 32000;
  std::uint32_t max_attempts = 5;
};

// Exits closer together than this count as consecutive.
inline constexpr std::uint64_t kRestartWindowMs = 60000;

struct BackoffDecision {
  std::uint64_t delay_ms = 0;
  bool give_up = false;
  std::uint32_t next_attempts = 0;
  friend bool operator==(const BackoffDecision&, const BackoffDecision&) = default;
};

BackoffDecision restart_backoff(const RestartPolicy& policy, std::uint32_t attempts,
                                std::uint64_t ms_since_last_event);

}  // namespace qrb::instance
