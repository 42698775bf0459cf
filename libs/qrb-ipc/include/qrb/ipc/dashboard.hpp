#pragma once
// The dashboard's one call: a row per stored instance, totals, how the figures were gathered
// and the newest events. Stale figures of a running instance are refreshed by a poll.
#include "qrb/config/api_error.hpp"
#include "qrb/ipc/api_dashboard.hpp"
#include "qrb/ipc/backend_state.hpp"

namespace qrb::ipc {

// A sample younger than this is fresh; the cool-down matches the collector's.
inline constexpr std::int64_t kDashboardFreshMs = 2500;
inline constexpr std::int64_t kPollCooldownMs = 3000;
inline constexpr std::size_t kDashboardRecent = 24;

Result<DashboardSummary, config::ApiError> dashboard_summary(SharedBackend& backend, bool fast);

// The rows' average latencies weighted by their online peers; a plain mean of them when no
// such row has a peer; none when no row has an average.
std::optional<double> totals_avg_latency(const std::vector<DashboardRow>& rows);

}  // namespace qrb::ipc
