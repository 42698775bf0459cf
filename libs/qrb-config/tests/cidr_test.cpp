/*
 * Feeds parse_cidr a table of texts and compares either the parsed network, printed back as four
 * octets and a prefix, or the full error text. The refusals come in the order slash, address,
 * prefix length, host bits, and a row aimed at a later step keeps the earlier parts valid. Success
 * and failure share one expected string.
 */
#include "qrb/config/cidr.hpp"

#include <gtest/gtest.h>

#include "book_test_util.hpp"

namespace qrb::config {
namespace {

using testing::invalid;

TEST(CidrTest, ParsesNetworkAddressesAndRefusesEverythingElseInStepOrder) {
  struct Case {
    std::string text;
    std::string want;  // "a.b.c.d/len" as parsed, or the error text
  };
  const auto bad_addr = [](std::string_view a) {
    return invalid("network.cidr", "`" + std::string(a) + "` is not an IPv4 address");
  };
  const auto host_bits = [](std::string_view t) {
    return invalid("network.cidr",
                   "`" + std::string(t) + "` has host bits set (did you mean a network address?)");
  };
  const std::string no_slash = invalid("network.cidr", "expected `a.b.c.d/len`, missing `/`");
  const std::string bad_len = invalid("network.cidr", "prefix length must be 0..=32");
  const Case cases[] = {
      {"10.126.126.0/24", "10.126.126.0/24"},
      {" 10.0.0.0 / 8 ", "10.0.0.0/8"},
      {"10.0.0.0/+8", "10.0.0.0/8"},
      {"10.0.0.0/008", "10.0.0.0/8"},
      {"10.0.0.5/32", "10.0.0.5/32"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"255.255.255.255/32", "255.255.255.255/32"},
      {"", no_slash},
      {"10.0.0.0", no_slash},
      {"10.0.0/24", bad_addr("10.0.0")},
      {"010.0.0.0/8", bad_addr("010.0.0.0")},
      {"256.0.0.0/8", bad_addr("256.0.0.0")},
      {"1.2.3.4.5/32", bad_addr("1.2.3.4.5")},
      {"1..3.4/32", bad_addr("1..3.4")},
      {"+1.2.3.4/32", bad_addr("+1.2.3.4")},
      {"1.2.3.4 5/32", bad_addr("1.2.3.4 5")},
      {"/8", bad_addr("")},
      {"10.0.0.0/33", bad_len},
      {"10.0.0.0/", bad_len},
      {"10.0.0.0/+", bad_len},
      {"10.0.0.0/-8", bad_len},
      {"10.0.0.0/8/8", bad_len},
      {"10.0.0.0/99999999999999999999", bad_len},
      {"10.0.0.1/24", host_bits("10.0.0.1/24")},
      {"10.0.0.0/0", host_bits("10.0.0.0/0")},
      {" 10.1.0.1 /16", host_bits(" 10.1.0.1 /16")},
  };
  for (const auto& c : cases) {
    auto r = parse_cidr(c.text);
    std::string got = testing::outcome(r);
    if (r) {
      const auto& a = r->address;
      got = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
            std::to_string(a[3]) + "/" + std::to_string(r->prefix);
    }
    EXPECT_EQ(got, c.want) << "[" << c.text << "]";
  }
}

}  // namespace
}  // namespace qrb::config
