#pragma once
// The bounded traffic series of one instance and what the views read from it: the rate over
// its two newest samples and the average of its latencies.
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "qrb/ipc/api_metrics.hpp"

namespace qrb::ipc {

inline constexpr std::size_t kMetricsHistoryLimit = 300;

class MetricsHistory {
 public:
  // A limit below 2 is raised to 2: a rate needs two samples.
  explicit MetricsHistory(std::size_t limit = kMetricsHistoryLimit) : limit_(limit < 2 ? 2 : limit) {}

  std::size_t limit() const { return limit_; }
  // At the limit the oldest sample goes first.
  void push(MetricSample sample);
  const std::deque<MetricSample>& iter() const { return samples_; }
  bool empty() const { return samples_.empty(); }
  const MetricSample* newest() const { return samples_.empty() ? nullptr : &samples_.back(); }

 private:
  std::size_t limit_;
  std::deque<MetricSample> samples_;
};

// Oldest first.
std::vector<MetricSample> collect_samples(const MetricsHistory& history);
// Bytes per second between the two newest samples; 0 for a direction whose counter went down
// (a restarted kernel) and for samples that share a time.
Rate history_rate(const MetricsHistory& history);
// The mean of the latencies that are present, finite and not negative; none when there are none.
std::optional<double> history_avg_latency(const MetricsHistory& history);

}  // namespace qrb::ipc
