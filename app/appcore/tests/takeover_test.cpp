/*
 * Checks the command-line argument that carries a predecessor's process id, and the wait for that
 * process to end. The id goes through takeover_arg and find_takeover_pid as text; the wait asks a
 * callback whether the process is alive and sleeps on a manual clock, so ten seconds pass without
 * real time.
 */
#include "qrb/appcore/takeover.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "qrb/testing/clocks.hpp"

namespace qrb::appcore {
namespace {

// 4294967295 is the largest value that fits in 32 bits; one more must be refused, not wrapped
// round to 0. One plus sign and leading zeros are accepted, spaces and trailing letters are not.
TEST(Takeover, ParsesOnlyUnsigned32BitDecimals) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"--quorbel-takeover-pid=42", 42u},
      {"--quorbel-takeover-pid=+42", 42u},
      {"--quorbel-takeover-pid=0", 0u},
      {"--quorbel-takeover-pid=4294967295", 4294967295u},
      {"--quorbel-takeover-pid=007", 7u},
      {"--quorbel-takeover-pid=", std::nullopt},
      {"--quorbel-takeover-pid=+", std::nullopt},
      {"--quorbel-takeover-pid=++4", std::nullopt},
      {"--quorbel-takeover-pid=-5", std::nullopt},
      {"--quorbel-takeover-pid=12a", std::nullopt},
      {"--quorbel-takeover-pid= 12", std::nullopt},
      {"--quorbel-takeover-pid=4294967296", std::nullopt},
      {"--quorbel-takeover-pid=99999999999999999999999", std::nullopt},
      {"--Quorbel-takeover-pid=42", std::nullopt},
      {"-quorbel-takeover-pid=42", std::nullopt},
  };
  for (const auto& [arg, want] : cases) EXPECT_EQ(parse_takeover_arg(arg), want) << arg;
}

// Invalid values are skipped without ending the search: -5 and 12a are passed over, 77 is taken
// and 88 is not reached.
TEST(Takeover, FirstValidArgumentWins) {
  std::vector<std::string> args = {"/usr/bin/quorbel", "--quorbel-takeover-pid=-5",
                                   "--quorbel-takeover-pid=12a", "--quorbel-takeover-pid=77",
                                   "--quorbel-takeover-pid=88"};
  EXPECT_EQ(find_takeover_pid(args), 77u);
  EXPECT_EQ(find_takeover_pid(std::vector<std::string>{"/usr/bin/quorbel"}), std::nullopt);
  EXPECT_EQ(takeover_arg(4242), "--quorbel-takeover-pid=4242");
}

TEST(Takeover, WaitEndsWhenThePredecessorEndsOrAfterTenSeconds) {
  {
    testkit::ManualClock clock;
    int looks = 0;
    wait_for_predecessor(5, clock, [&](std::uint32_t pid) {
      EXPECT_EQ(pid, 5u);
      // Looks 1 to 3 answer alive, each followed by an 80 ms sleep; look 4 answers gone, with no
      // sleep after it, which gives 240 ms.
      return ++looks < 4;
    });
    EXPECT_EQ(looks, 4);
    EXPECT_EQ(clock.monotonic_ms(), 3 * 80);
  }
  {
    testkit::ManualClock clock;
    wait_for_predecessor(5, clock, [](std::uint32_t) { return true; });
    // The limit may be overrun by at most one 80 ms step.
    EXPECT_GE(clock.monotonic_ms(), 10'000);
    EXPECT_LE(clock.monotonic_ms(), 10'080);
  }
  {
    testkit::ManualClock clock;
    // With pid 0 the call returns without moving the clock.
    wait_for_predecessor(0, clock, [](std::uint32_t) { return false; });
    EXPECT_EQ(clock.monotonic_ms(), 0);
  }
}

}  // namespace
}  // namespace qrb::appcore
