// The rules for typed values the kernel cannot use: which peers, subnets, device names and keys
// pass, and the field and words of each refusal. A stored profile is not held to them.
#include "qrb/config/instance_input.hpp"

#include <gtest/gtest.h>

namespace qrb::config {
namespace {

// Folds a result into one string, so passes and refusals share a table and a refusal is compared
// word for word, field name included. The error is read only when the result holds none of
// success.
std::string outcome(const StoreResult<void>& r) { return r ? "ok" : r.error().to_string(); }

TEST(InstanceInput, PeerAddressesTheKernelDials) {
  const std::string f = "invalid field `peers[].uri`: peer #0 ";
  const std::pair<const char*, std::string> cases[] = {
      {"tcp://1.2.3.4:11010", "ok"},
      {"UDP://h.example:1", "ok"},
      {"wg://[fd00::1]:65535", "ok"},
      {"quic://relay_1.lan:11012/", "ok"},
      {"ws://h", "ok"},
      {"wss://h.example/path?x=1", "ok"},
      {"txt://peers.example", "ok"},
      {"srv://peers.example", "ok"},
      {"tcp://1.2.3.4:70000", f + "needs a port 1..=65535, got `tcp://1.2.3.4:70000`"},
      {"tcp://1.2.3.4:0", f + "needs a port 1..=65535, got `tcp://1.2.3.4:0`"},
      {"tcp://1.2.3.4:", f + "needs a port 1..=65535, got `tcp://1.2.3.4:`"},
      {"tcp://1.2.3.4", f + "needs a port 1..=65535, got `tcp://1.2.3.4`"},
      {"udp://h:+80", f + "needs a port 1..=65535, got `udp://h:+80`"},
      {"tcp://999.1.1.1:11010",
       f + "host `999.1.1.1` is not a valid IPv4 address, got `tcp://999.1.1.1:11010`"},
      {"tcp://10.0.0:11010", f + "host `10.0.0` is not a valid IPv4 address, got `tcp://10.0.0:11010`"},
      {"tcp://[nope]:1", f + "host `[nope]` is not an IPv6 address, got `tcp://[nope]:1`"},
      {"tcp://a@b:1", f + "host `a@b` may only hold a-z A-Z 0-9 - . _, got `tcp://a@b:1`"},
      {"tcp://:11010", f + "has no host, got `tcp://:11010`"},
      {"http://example.com", f + "must use a scheme the kernel dials (tcp, udp, wg, quic, ws, wss, txt, "
                                 "srv), got `http://example.com`"},
      {"not a url", f + "must look like `tcp://host:port`, got `not a url`"},
      {"tcp://a b:1", f + "must not contain whitespace or control characters, got `tcp://a b:1`"},
  };
  // Each address goes in as a list of one, which is why the shared prefix can name peer #0.
  for (const auto& [uri, want] : cases) EXPECT_EQ(outcome(validate_peer_uris({{uri}})), want) << uri;
  // The first refused peer is named by its place.
  EXPECT_EQ(outcome(validate_peer_uris({{"tcp://h:1"}, {"tcp://h:0"}})),
            "invalid field `peers[].uri`: peer #1 needs a port 1..=65535, got `tcp://h:0`");
}

TEST(InstanceInput, ProxySubnetsAreIpv4Networks) {
  EXPECT_EQ(outcome(validate_proxy_networks({{"10.0.0.0/8"}, {"192.168.1.0/24"}})), "ok");
  const std::string f =
      "invalid field `proxy_networks[].cidr`: entry #0 must be an IPv4 network like `10.0.0.0/24`, got ";
  const std::pair<const char*, std::string> cases[] = {
      {"10.0.0.0/99", f + "`10.0.0.0/99`: prefix length must be 0..=32"},
      {"10.0.0.300/24", f + "`10.0.0.300/24`: `10.0.0.300` is not an IPv4 address"},
      {"10.0.0.5/24", f + "`10.0.0.5/24`: `10.0.0.5/24` has host bits set (did you mean a network address?)"},
      {"fd00::/64", f + "`fd00::/64`: `fd00::` is not an IPv4 address"},
  };
  for (const auto& [cidr, want] : cases) EXPECT_EQ(outcome(validate_proxy_networks({{cidr}})), want) << cidr;
}

// Empty name and empty key both pass, so neither has to be given. The limit of 15 bytes is tested
// from both sides with names of 15 and 16.
TEST(InstanceInput, DeviceNameKeyAndMtuOfTheFlagSet) {
  const std::string dev = "invalid field `advanced.dev_name`: ";
  const std::string chars =
      dev + "must not be `.` or `..` or contain `/`, `:`, whitespace or control characters";
  const std::string key =
      "invalid field `advanced.local_private_key`: must be Base64 (A-Z a-z 0-9 + /, padded with =)";
  struct Case {
    std::string dev_name, private_key;
    std::uint16_t mtu;
    std::string want;
  };
  // 44 characters with one `=` stand for 11 * 3 - 1 = 32 bytes. The passing case wraps them in
  // spaces and a newline, so surrounding whitespace is tolerated. `abc` fails for its length,
  // `ab=c` for padding in the middle.
  const std::string key44 = "q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80=";
  const Case cases[] = {
      {"", "", 1380, "ok"},
      {"qrb-tun0_15byte", "  " + key44 + "\n", 9000, "ok"},
      {"qrb-tun0_16bytes", "", 1380, dev + "must be at most 15 bytes, got 16"},
      {"tun 0", "", 1380, chars},
      {"a/b", "", 1380, chars},
      {"a:1", "", 1380, chars},
      {"..", "", 1380, chars},
      {"tun\t0", "", 1380, chars},
      {"", "not base64 !!", 1380, key},
      {"", "abc", 1380, key},
      {"", "ab=c", 1380, key},
      {"", "", 0, "invalid field `advanced.mtu`: must be 1..=65535"},
  };
  for (const auto& c : cases) {
    // A fresh record per case keeps the flags not set here at their defaults, so a refusal can
    // come only from the three values below.
    AdvancedFlags a;
    a.dev_name = c.dev_name;
    a.local_private_key = c.private_key;
    a.mtu = c.mtu;
    const std::string got = outcome(validate_advanced_input(a));
    EXPECT_EQ(got, c.want) << c.dev_name << "|" << c.private_key;
    // `not base64` is the start of a key used above. The search is case-sensitive, so the
    // refusal's own `must be Base64` does not match it.
    EXPECT_EQ(got.find("not base64"), std::string::npos) << "the key is never quoted";
  }
}

}  // namespace
}  // namespace qrb::config
