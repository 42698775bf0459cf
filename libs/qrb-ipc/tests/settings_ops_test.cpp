/*
 * Checks which port is suggested for new listeners, using predicates in place of real port probes.
 */
#include "qrb/ipc/settings_ops.hpp"

#include <gtest/gtest.h>

namespace qrb::ipc {
namespace {

// The forty candidates are 11010 to 11049, so 11049 is still found and 11050 is never reached.
TEST(ListenerDefaults, FirstFreePortOfFortyElse11010) {
  struct Case {
    std::function<bool(std::uint16_t)> free;
    std::uint16_t expected;
  } cases[] = {
      {[](std::uint16_t) { return true; }, 11010},
      {[](std::uint16_t p) { return p >= 11023; }, 11023},
      {[](std::uint16_t p) { return p == 11049; }, 11049},
      {[](std::uint16_t p) { return p >= 11050; }, 11010},  // none of the forty: the first
      {[](std::uint16_t) { return false; }, 11010},
  };
  for (const auto& c : cases) {
    const auto l = listener_defaults(c.free);
    // TCP and UDP get the same port.
    EXPECT_EQ(l, (config::ListenersSection{c.expected, c.expected, 0, false}));
  }
}

}  // namespace
}  // namespace qrb::ipc
