// The profile rules: their order, their exact texts, names and host names.
#include "qrb/config/instance_config.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace qrb::config {
namespace {

// A profile that passes every rule; each case spoils it in one or more ways.
InstanceConfig valid_profile() {
  // create leaves the network section empty, so only what the rules demand is filled in: a name, a
  // secret reference and an IPv4 address, which the tun kind needs while dhcp is off.
  InstanceConfig c = InstanceConfig::create("node-1");
  c.network.name = "lan";
  c.network.secret_ref = "dpapi:" + c.id;
  c.network.ipv4 = "10.0.0.1";
  return c;
}

// Turns a result into one string, so a table can expect `ok` or an error text in the same column.
std::string outcome(const StoreResult<void>& r) { return r ? "ok" : r.error().to_string(); }

TEST(InstanceConfigTest, CreateGivesTheNewProfileDefaults) {
  InstanceConfig c = InstanceConfig::create(" Node_1");
  EXPECT_EQ(c.schema_version, 1u);
  // create stores the name as given and neither trims nor checks it. Refusing the leading blank is
  // left to the validator.
  EXPECT_EQ(c.name, " Node_1");
  EXPECT_EQ(c.kind, InstanceKind::Tun);
  EXPECT_EQ(c.kernel_version, "2.6.4");
  EXPECT_EQ(c.network, NetworkSection{});
  EXPECT_EQ(c.listeners, (ListenersSection{11010, 11010, 0, false}));
  EXPECT_TRUE(c.peers.empty() && c.proxy_networks.empty());
  EXPECT_TRUE(c.advanced.is_default());
  EXPECT_FALSE(c.socks5_port);
  EXPECT_EQ(c.runtime, RuntimeSection{});
  ASSERT_EQ(c.id.size(), 36u);
  // In the 8-4-4-4-12 layout of a UUID the version digit follows two groups and two hyphens, at
  // index 8 + 1 + 4 + 1 = 14. The search below also demands lower-case hex digits.
  EXPECT_EQ(c.id[14], '7');
  EXPECT_EQ(c.id.find_first_not_of("0123456789abcdef-"), std::string::npos);
  EXPECT_NE(InstanceConfig::create("a").id, InstanceConfig::create("a").id);
  // Not storable until the caller fills the network section.
  c.name = "Node_1";
  // The name had to be mended first: its rule runs before the network rules and would have
  // answered instead.
  EXPECT_EQ(outcome(validate_instance_config(c)), "invalid field `network.name`: must not be empty");
}

TEST(InstanceConfigTest, RulesInOrderWithTheirTexts) {
  using Edit = std::function<void(InstanceConfig&)>;
  struct Case {
    const char* what;
    Edit edit;
    const char* expected;
  };
  // The validator stops at the first broken rule. A row called `x before y` breaks both and
  // expects the text of x, so moving a rule in the validator shows up here even when no text
  // changes.
  const Case cases[] = {
      {"valid", [](InstanceConfig&) {}, "ok"},
      {"version before a bad name",
       [](InstanceConfig& c) {
         c.schema_version = 2;
         c.name = "";
         c.id = "";
       },
       "schema_version 2 is not supported (expected 1)"},
      {"name before id",
       [](InstanceConfig& c) {
         c.name = "a b";
         c.id = " ";
       },
       "invalid field `name`: character ` ` is not allowed (use a-z A-Z 0-9 - _)"},
      {"blank id before kernel",
       [](InstanceConfig& c) {
         c.id = "\t ";
         c.kernel_version = "";
       },
       "invalid field `id`: must not be empty"},
      {"blank kernel",
       [](InstanceConfig& c) {
         // U+3000 is the ideographic space. It is outside ASCII, so a blank test that knows only
         // space and tab would let this version through.
         c.kernel_version = "\u3000";
         c.network.name = "";
       },
       "invalid field `kernel_version`: must not be empty"},
      {"kernel with a line break",
       [](InstanceConfig& c) {
         // Text stands on both sides of the break, so the value is not blank and trimming would
         // not help. Only the control character rule catches it, and it does so before the empty
         // network name.
         c.kernel_version = "2.6.4\n[evil]";
         c.network.name = "";
       },
       "invalid field `kernel_version`: must not contain control characters"},
      {"kernel with C1 control", [](InstanceConfig& c) { c.kernel_version = "2.6\u0085"; },
       "invalid field `kernel_version`: must not contain control characters"},
      {"network name before secret",
       [](InstanceConfig& c) {
         c.network.name = " ";
         c.network.secret_ref = "";
       },
       "invalid field `network.name`: must not be empty"},
      {"secret blank only", [](InstanceConfig& c) { c.network.secret_ref = "  "; },
       "invalid field `network.secret_ref`: must not be empty"},
      {"secret grammar is not checked here", [](InstanceConfig& c) { c.network.secret_ref = "nonsense"; },
       "ok"},
      {"tun without ipv4 or dhcp", [](InstanceConfig& c) { c.network.ipv4.reset(); },
       "invalid field `network.ipv4`: kind=tun requires ipv4 or dhcp=true"},
      {"tun with dhcp",
       [](InstanceConfig& c) {
         c.network.ipv4.reset();
         c.network.dhcp = true;
       },
       "ok"},
      {"tun with empty ipv4 and dhcp",
       [](InstanceConfig& c) {
         // An empty string counts as an address that is present and malformed, and dhcp does not
         // excuse it. Only a reset optional means no address, as in the row above.
         c.network.ipv4 = "";
         c.network.dhcp = true;
       },
       "invalid field `network.ipv4`: not a valid IPv4"},
      {"relay with empty ipv4",
       [](InstanceConfig& c) {
         c.kind = InstanceKind::Relay;
         // For a relay even the empty string is one address too many, because the optional holds a
         // value. The next row resets it and passes.
         c.network.ipv4 = "";
       },
       "invalid field `network.ipv4`: kind=relay must leave ipv4 empty (no TUN device)"},
      {"relay without ipv4, dhcp ignored",
       [](InstanceConfig& c) {
         c.kind = InstanceKind::Relay;
         c.network.ipv4.reset();
         c.network.dhcp = true;
       },
       "ok"},
      {"proxy ipv4 before port",
       [](InstanceConfig& c) {
         c.kind = InstanceKind::Proxy;
         c.network.ipv4.reset();
       },
       "invalid field `network.ipv4`: kind=proxy requires ipv4 or dhcp=true (本机需要虚拟网身份)"},
      {"proxy without port", [](InstanceConfig& c) { c.kind = InstanceKind::Proxy; },
       "invalid field `socks5_port`: kind=proxy requires a socks5 listen port"},
      {"proxy with port 0",
       [](InstanceConfig& c) {
         // A proxy treats port 0 like a missing port, whereas a tun profile further down may carry
         // 0 unharmed.
         c.kind = InstanceKind::Proxy;
         c.socks5_port = 0;
       },
       "invalid field `socks5_port`: kind=proxy requires a socks5 listen port"},
      {"proxy with port",
       [](InstanceConfig& c) {
         c.kind = InstanceKind::Proxy;
         c.socks5_port = 1080;
       },
       "ok"},
      {"tun with socks5 0", [](InstanceConfig& c) { c.socks5_port = 0; }, "ok"},
      {"ipv4 with prefix", [](InstanceConfig& c) { c.network.ipv4 = "10.0.0.1/24"; },
       "invalid field `network.ipv4`: not a valid IPv4"},
      {"tcp before udp",
       [](InstanceConfig& c) {
         // Both ports are 0, yet only tcp is reported.
         c.listeners.tcp = 0;
         c.listeners.udp = 0;
       },
       "invalid field `listeners.tcp`: must be >= 1"},
      {"udp 0", [](InstanceConfig& c) { c.listeners.udp = 0; },
       "invalid field `listeners.udp`: must be >= 1"},
      {"wg 1023", [](InstanceConfig& c) { c.listeners.wg = 1023; },
       "invalid field `listeners.wg`: must be 0 (disabled) or >= 1024"},
      {"wg 1", [](InstanceConfig& c) { c.listeners.wg = 1; },
       "invalid field `listeners.wg`: must be 0 (disabled) or >= 1024"},
      {"wg 1024, ws on",
       [](InstanceConfig& c) {
         // The lowest wg port that passes. 0 means disabled, and the rows with 1 and 1023 show the
         // gap between the two being refused.
         c.listeners.wg = 1024;
         c.listeners.ws = true;
       },
       "ok"},
      {"first bad peer named",
       [](InstanceConfig& c) {
         // Peers are numbered from 0: #0 passes, #1 lacks a scheme and is reported, and neither
         // `x` at #2 nor the bad proxy network is reached.
         c.peers = {{"udp://1.2.3.4:11010"}, {"1.2.3.4:11010"}, {"x"}};
         c.proxy_networks = {{"bad"}};
       },
       "invalid field `peers[].uri`: peer #1 must look like `tcp://host:port`, got `1.2.3.4:11010`"},
      {"first bad proxy network",
       [](InstanceConfig& c) {
         // This rule is looser than parse_cidr: `x/y` passes as entry #0, and the entry without a
         // slash is the one named.
         c.proxy_networks = {{"x/y"}, {"10.0.0.0"}};
       },
       "invalid field `proxy_networks[].cidr`: entry #1 must be a CIDR, got `10.0.0.0`"},
      {"flags are not looked at",
       [](InstanceConfig& c) {
         // A zero mtu, two opposing p2p flags and an odd algorithm name all pass, so a profile
         // that validates may still hold advanced values that make no sense together.
         c.advanced.mtu = 0;
         c.advanced.p2p_only = c.advanced.disable_p2p = true;
         c.advanced.encryption_algorithm = "rot13";
       },
       "ok"},
  };
  for (const auto& c : cases) {
    // Each case edits a fresh profile, so no row depends on the ones before it.
    InstanceConfig cfg = valid_profile();
    c.edit(cfg);
    EXPECT_EQ(outcome(validate_instance_config(cfg)), c.expected) << c.what;
  }
}

TEST(InstanceConfigTest, StrictIpv4) {
  const std::pair<const char*, bool> cases[] = {
      {"10.0.0.1", true},    {"0.0.0.0", true},    {"255.255.255.255", true}, {"1.2.3.04", false},
      {"010.0.0.1", false},  {" 10.0.0.1", false}, {"10.0.0.1 ", false},      {"10.0.0", false},
      {"10.0.0.1.5", false}, {"256.0.0.1", false}, {"+1.0.0.1", false},       {"1..0.1", false},
      {"1.2.3.1000", false}, {"", false},          {"a.b.c.d", false},        {"10.0.0.", false},
  };
  for (auto [text, ok] : cases) {
    InstanceConfig cfg = valid_profile();
    cfg.network.ipv4 = text;
    EXPECT_EQ(outcome(validate_instance_config(cfg)),
              ok ? "ok" : "invalid field `network.ipv4`: not a valid IPv4")
        << text;
  }
}

TEST(InstanceConfigTest, NameRule) {
  // The checks run as length, first character, then content. That is why `.a` gets the start
  // message although a dot is not allowed anywhere, while `a.b` gets the one about the character.
  const std::string length = "invalid field `name`: length must be 1..=48 chars";
  const std::string start = "invalid field `name`: must not start with `-` or `.`";
  auto bad_char = [](const std::string& c) {
    return "invalid field `name`: character `" + c + "` is not allowed (use a-z A-Z 0-9 - _)";
  };
  // This character takes three bytes in UTF-8, so the name is 144 bytes long but 48 characters.
  // Counting bytes would give the length error instead.
  std::string cjk48;
  for (int i = 0; i < 48; ++i) cjk48 += "节";
  const std::pair<std::string, std::string> cases[] = {
      {std::string(48, 'a'), "ok"},
      {std::string(49, 'a'), length},
      {"", length},
      {"-a", start},
      {".a", start},
      {"_a", "ok"},
      {"a-b_C9", "ok"},
      {"a.b", bad_char(".")},
      {"a b", bad_char(" ")},
      {cjk48, bad_char("节")},  // counted in characters, so it fails on content, not length
      {cjk48 + "节", length},
      {"ab/c", bad_char("/")},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(outcome(validate_instance_name(name)), expected) << name;
}

TEST(InstanceConfigTest, HostName) {
  // Characters that a host name cannot hold become hyphens, the result is cut to 32, and hyphens
  // at the ends are dropped. 31 k and `__z` become 31 k and `--z`, the cut leaves one hyphen, and
  // trimming leaves 31 k. If nothing remains, as for `节点`, the fallback name is used.
  const std::pair<std::string, std::string> cases[] = {
      {"My Node_1", "My-Node-1"},
      {"--x--", "x"},
      {"节点", "quorbel"},
      {"", "quorbel"},
      {std::string(40, 'k'), std::string(32, 'k')},
      {std::string(31, 'k') + "__z", std::string(31, 'k')},  // cut at 32, then trimmed
      {"a节b", "a-b"},
  };
  for (const auto& [name, expected] : cases) {
    InstanceConfig c;
    // The names here need not pass validate_instance_name: instance_hostname must give a usable
    // result for an empty name or one with blanks as well.
    c.name = name;
    EXPECT_EQ(instance_hostname(c), expected) << name;
  }
}

}  // namespace
}  // namespace qrb::config
