#include "qrb/kernel/version.hpp"

#include <gtest/gtest.h>

namespace qrb::kernel {
namespace {

TEST(NormalizeVersion, AcceptsAndRewrites) {
  const std::string max = "18446744073709551615";
  struct Case {
    std::string in, out;
  } cases[] = {
      {" 2.6.4 \n", "2.6.4"},
      {"2.6", "2.6.0"},
      {"2", "2.0.0"},
      {"02.006.4", "2.6.4"},
      {"2.6.4.1", "2.6.4.1"},
      {"\u30002.10.0\u00a0", "2.10.0"},
      {max + ".0.0", max + ".0.0"},
      {"1234567890.1234567890.123456789", "1234567890.1234567890.123456789"},    // 31 bytes
      {"1234567890.1234567890.1234567890", "1234567890.1234567890.1234567890"},  // 32 bytes
  };
  for (const auto& c : cases) {
    auto v = normalize_version(c.in);
    ASSERT_TRUE(v) << c.in << ": " << v.error();
    EXPECT_EQ(*v, c.out) << c.in;
  }
}

TEST(NormalizeVersion, RefusesWithTrimmedText) {
  const std::string max = "18446744073709551615";
  const std::string too_big = "18446744073709551616";
  for (std::string in : {"v2.6.4", "2.6.4-rc1", "+2.6.4", "2..6", ".2.6", "2.6.", "2 .6", "", "   ",
                         "1234567890.1234567890.12345678901", "2.-1.0", "2.6.x"}) {
    auto v = normalize_version(in);
    ASSERT_FALSE(v) << in;
    EXPECT_EQ(v.error().kind(), KernelError::Kind::InvalidVersion);
  }
  EXPECT_FALSE(normalize_version(too_big + ".0.0"));
  EXPECT_TRUE(normalize_version(max));
  EXPECT_EQ(normalize_version("  v2.6.4 ").error().to_string(),
            "invalid kernel version `v2.6.4` (expected digits and dots, e.g. 2.6.4)");
  // A long text is repeated only in part.
  EXPECT_EQ(normalize_version(std::string(900000, '9')).error().version(), std::string(200, '9') + "…");
}

TEST(CompareVersions, NumericPartwise) {
  using std::strong_ordering;
  struct Case {
    std::string a, b;
    strong_ordering want;
  } cases[] = {
      {"2.6", "2.6.0", strong_ordering::equal},       {"2.10.0", "2.9.9", strong_ordering::greater},
      {"2.6.4.1", "2.6.4", strong_ordering::greater}, {"10.0.0", "9.99.99", strong_ordering::greater},
      {"2.x.1", "2.0.1", strong_ordering::equal},     {"2.+5.0", "2.5.0", strong_ordering::equal},
      {"1.0.0", "1.0.1", strong_ordering::less},      {"", "0.0.0", strong_ordering::equal},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(CompareVersions, NewestFirstIsStable) {
  std::vector<std::pair<std::string, int>> items = {{"2.6", 0}, {"2.10.0", 1}, {"2.6.0", 2}, {"2.9.9", 3}};
  sort_newest_first(items, [](const auto& p) -> const std::string& { return p.first; });
  std::vector<int> order;
  for (const auto& p : items) order.push_back(p.second);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2}));
}

}  // namespace
}  // namespace qrb::kernel
