// The bounded series and what is read from it: the rate over the two newest samples and the
// average latency.
#include "qrb/ipc/metrics_history.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qrb::ipc {
namespace {

MetricsHistory of(std::initializer_list<MetricSample> samples) {
  MetricsHistory h;
  for (const auto& s : samples) h.push(s);
  return h;
}

// A limit of 0 or 1 is raised to 2, because a rate needs two samples. Five pushes stamped 0 to 4
// then leave 3 and 4, so the front is the older survivor.
TEST(MetricsHistory, KeepsAtLeastTwoAndDropsTheOldestAtTheLimit) {
  for (std::size_t limit : {0u, 1u}) {
    MetricsHistory h(limit);
    for (std::uint64_t i = 0; i < 5; ++i) h.push({i, 0, 0, {}});
    EXPECT_EQ(h.limit(), 2u);
    EXPECT_EQ(collect_samples(h).size(), 2u);
    EXPECT_EQ(collect_samples(h).front().at_ms, 3u);
  }
  // Without an argument the limit is 300: of the stamps 0 to 300, only 0 is dropped.
  MetricsHistory h;
  for (std::uint64_t i = 0; i < 301; ++i) h.push({i, 0, 0, {}});
  EXPECT_EQ(h.iter().size(), 300u);
  EXPECT_EQ(h.iter().front().at_ms, 1u);
}

TEST(MetricsHistory, RateFromTheTwoNewestSamples) {
  struct Case {
    const char* name;
    MetricsHistory h;
    Rate want;
  };
  // "Half a second" goes from 10'000 to 15'000 in 500 ms, which is 10'000 per second; the second
  // counter gives 2'000, where the whole span would give about 3'333. After a reset only the
  // counter that fell reads 0. A span of zero or less gives 0 for both, and an overflowing product
  // clamps to the maximum.
  const Case cases[] = {
      {"empty", of({}), {0, 0}},
      {"one sample", of({{1000, 5, 5, {}}}), {0, 0}},
      {"half a second",
       of({{0, 0, 0, {}}, {1000, 10'000, 4'000, {}}, {1500, 15'000, 5'000, {}}}),
       {10'000, 2'000}},
      {"same time", of({{1000, 0, 0, {}}, {1000, 99, 99, {}}}), {0, 0}},
      {"time went back", of({{2000, 0, 0, {}}, {1000, 99, 99, {}}}), {0, 0}},
      {"counter reset", of({{0, 5000, 100, {}}, {1000, 10, 300, {}}}), {0, 200}},
      {"saturates",
       of({{0, 0, 0, {}}, {1, std::numeric_limits<std::uint64_t>::max(), 0, {}}}),
       {std::numeric_limits<std::uint64_t>::max(), 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(history_rate(c.h), c.want) << c.name;
}

TEST(MetricsHistory, AverageOfValidLatenciesOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Missing, negative and NaN values leave both the sum and the count, so this is (10 + 20) / 2.
  EXPECT_EQ(history_avg_latency(
                of({{0, 0, 0, 10.0}, {1, 0, 0, {}}, {2, 0, 0, -1.0}, {3, 0, 0, nan}, {4, 0, 0, 20.0}})),
            15.0);
  // Negative zero counts as a valid 0: (0 + 4) / 2 is 2, while skipping it would give 4.
  EXPECT_EQ(history_avg_latency(of({{0, 0, 0, -0.0}, {1, 0, 0, 4.0}})), 2.0);
  EXPECT_EQ(history_avg_latency(of({{0, 0, 0, {}}, {1, 0, 0, nan}})), std::nullopt);
  EXPECT_EQ(history_avg_latency(of({{0, 0, 0, std::numeric_limits<double>::infinity()}})), std::nullopt);
}

}  // namespace
}  // namespace qrb::ipc
