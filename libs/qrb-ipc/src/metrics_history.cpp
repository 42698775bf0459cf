/*
 * Holds a bounded queue of traffic samples and derives the current rate from the last two and the
 * mean latency from all of them.
 */
#include "qrb/ipc/metrics_history.hpp"

#include <cmath>
#include <limits>

namespace qrb::ipc {
namespace {

// The checks come first because casting NaN, a negative or a too large double to an integer is
// undefined.
std::uint64_t to_bps(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  // 2^64 as a double; anything at or above it saturates.
  constexpr double kTop = 18446744073709551616.0;
  if (v >= kTop) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// A counter that went back, as after a restart, counts as no growth instead of wrapping.
double grown(std::uint64_t newer, std::uint64_t older) {
  return newer > older ? static_cast<double>(newer - older) : 0.0;
}

}  // namespace

void MetricsHistory::push(MetricSample sample) {
  while (samples_.size() >= limit_) samples_.pop_front();
  samples_.push_back(std::move(sample));
}

std::vector<MetricSample> collect_samples(const MetricsHistory& history) {
  return {history.iter().begin(), history.iter().end()};
}

Rate history_rate(const MetricsHistory& history) {
  const auto& s = history.iter();
  if (s.size() < 2) return {};
  const MetricSample& n = s[s.size() - 1];
  const MetricSample& p = s[s.size() - 2];
  if (p.at_ms >= n.at_ms) return {};
  // From 1000 to 3000 bytes in 500 ms, the factor is 2 and the rate 4000 per second.
  const double factor = 1000.0 / static_cast<double>(n.at_ms - p.at_ms);
  return Rate{to_bps(grown(n.tx_bytes, p.tx_bytes) * factor), to_bps(grown(n.rx_bytes, p.rx_bytes) * factor)};
}

std::optional<double> history_avg_latency(const MetricsHistory& history) {
  double sum = 0;
  std::size_t n = 0;
  for (const auto& sample : history.iter()) {
    // Samples without a usable latency are left out of the divisor too.
    if (!sample.latency_ms || !std::isfinite(*sample.latency_ms) || *sample.latency_ms < 0) continue;
    sum += *sample.latency_ms;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return sum / static_cast<double>(n);
}

}  // namespace qrb::ipc
