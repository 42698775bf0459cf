// instance.qrb.toml: what the reader takes and refuses, what the writer leaves out and keeps.
#include <gtest/gtest.h>

#include "qrb/config/instance_config.hpp"
#include "qrb/config/toml_codec.hpp"

namespace qrb::config {
namespace {

// No file is opened at this path. The reader gets its text directly, and the path is what a parse
// error must report back.
const std::string kPath = "/h/.quorbel/instances/i1/instance.qrb.toml";

// Holds root keys only. TOML assigns each bare key to the table header above it, so tests put
// extra root keys in front of this text and tables behind it.
const std::string kRoot = "schema_version = 1\nid = \"i1\"\nname = \"n\"\nkernel_version = \"2.6.4\"\n";
// dhcp takes the place of an address, so the two pieces together also pass the tun rule. The text
// ends inside the network table: a bare key added after it belongs to network, as `extra` does
// below.
const std::string kNetwork = "[network]\nname = \"lan\"\nsecret_ref = \"dpapi:i1\"\ndhcp = true\n";

// Checks syntax, types and required keys, but not the profile rules. Those belong to
// validate_instance_config, so a profile can load here and still be refused for saving.
StoreResult<InstanceConfig> read(const std::string& text) {
  return parse_record<InstanceConfig>(text, kPath);
}

std::string rewrite(const std::string& text) {
  // EXPECT is used because a gtest ASSERT can only return from a void function. After a failed
  // read the result is an empty text, which lacks the required keys, so the caller stops at its
  // own ASSERT.
  auto c = read(text);
  EXPECT_TRUE(c) << text << ": " << c.error();
  return c ? record_to_toml_text(*c) : "";
}

TEST(InstanceFileTest, FiveRequiredKeysLoadWithDefaultsAndWriteBackOnlyWhatIsKept) {
  auto c = read(kRoot + kNetwork);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->kind, InstanceKind::Tun);
  EXPECT_EQ(c->listeners, (ListenersSection{11010, 11010, 0, false}));
  EXPECT_TRUE(c->peers.empty() && c->proxy_networks.empty());
  EXPECT_TRUE(c->advanced.is_default());
  EXPECT_FALSE(c->socks5_port);
  EXPECT_EQ(c->runtime, RuntimeSection{});
  EXPECT_TRUE(validate_instance_config(*c));
  // Kind and listeners are written although the input had neither, since their defaults are always
  // spelled out here. Peers, proxy networks, advanced, socks5_port and runtime are at their
  // defaults and leave no trace.
  EXPECT_EQ(record_to_toml_text(*c),
            "schema_version = 1\nid = \"i1\"\nname = \"n\"\nkind = \"tun\"\nkernel_version = \"2.6.4\"\n"
            "\n[network]\nname = \"lan\"\nsecret_ref = \"dpapi:i1\"\ndhcp = true\n"
            "\n[listeners]\ntcp = 11010\nudp = 11010\nwg = 0\nws = false\n");
}

TEST(InstanceFileTest, FullProfileRoundTrips) {
  InstanceConfig c = InstanceConfig::create("full");
  // A proxy with port 0 and an empty address would fail validation. It is used here because both
  // values must survive as present and not turn into absent ones.
  c.kind = InstanceKind::Proxy;
  c.network = {"lan", "dpapi:" + c.id, "", true};
  c.listeners = {1, 65535, 51820, true};
  // The repeated peer must come back twice and in place: the list is neither sorted nor made
  // unique.
  c.peers = {{"tcp://a:1"}, {"tcp://a:1"}, {"udp://b:2"}};
  c.proxy_networks = {{"192.168.1.0/24"}};
  c.advanced.secure_mode_enabled = true;
  c.socks5_port = 0;
  c.runtime = {15890, 4242};
  auto back = read(record_to_toml_text(c));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
}

TEST(InstanceFileTest, WhatIsLeftOutAndWhatIsKept) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> present;  // lines the rewritten file holds
    std::vector<std::string> absent;   // texts it does not hold
  };
  // The secret reference is empty but present, which satisfies the reader. A missing key would be
  // refused.
  const std::string net_no_dhcp = "[network]\nname = \"lan\"\nsecret_ref = \"\"\n";
  // Zero has two meanings. In runtime it stands for not set, so pid 0 is dropped and with both
  // values 0 the table goes too. For socks5_port it is a value and is written. The pid 4294967295
  // is the largest that fits 32 bits.
  const Case cases[] = {
      {"absent ipv4 stays absent, absent dhcp written false",
       kRoot + net_no_dhcp,
       {"secret_ref = \"\"\n", "dhcp = false\n"},
       {"ipv4"}},
      {"empty ipv4 is kept",
       kRoot + "[network]\nname = \"l\"\nsecret_ref = \"s\"\nipv4 = \"\"\n",
       {"\nipv4 = \"\"\n"},
       {}},
      {"listeners with tcp and udp only",
       kRoot + kNetwork + "[listeners]\ntcp = 1\nudp = 2\nmtu = 9\n",
       {"tcp = 1\nudp = 2\nwg = 0\nws = false\n"},
       {"mtu"}},
      {"runtime pid 0 keeps rpc_port only",
       kRoot + kNetwork + "[runtime]\npid = 0\nrpc_port = 15890\n",
       {"[runtime]\nrpc_port = 15890\n"},
       {"pid"}},
      {"runtime both 0 disappears", kRoot + kNetwork + "[runtime]\npid = 0\nrpc_port = 0\n", {}, {"runtime"}},
      {"pid alone",
       kRoot + kNetwork + "[runtime]\npid = 4294967295\n",
       {"[runtime]\npid = 4294967295\n"},
       {"rpc_port"}},
      {"empty lists vanish", "peers = []\nproxy_networks = []\n" + kRoot + kNetwork, {}, {"peers", "proxy"}},
      {"socks5 0 is written", "socks5_port = 0\n" + kRoot + kNetwork, {"\nsocks5_port = 0\n"}, {}},
      {"unknown keys dropped",
       "colour = \"red\"\n" + kRoot + kNetwork + "extra = 1\n",
       {},
       {"colour", "extra"}},
      {"peers in order, duplicates kept",
       kRoot + kNetwork +
           "[[peers]]\nuri = \"tcp://b:1\"\n[[peers]]\nuri = \"tcp://a:1\"\n[[peers]]\nuri = \"tcp://b:1\"\n",
       {"[[peers]]\nuri = \"tcp://b:1\"\n\n[[peers]]\nuri = \"tcp://a:1\"\n\n[[peers]]\nuri = "
        "\"tcp://b:1\"\n"},
       {}},
      {"proxy network kept",
       "proxy_networks = [{ cidr = \"x/y\", via = 1 }]\n" + kRoot + kNetwork,
       {"[[proxy_networks]]\ncidr = \"x/y\"\n"},
       {"via"}},
  };
  for (const auto& c : cases) {
    std::string out = rewrite(c.text);
    for (const auto& p : c.present)
      EXPECT_NE(out.find(p), std::string::npos) << c.what << ": " << p << "\n" << out;
    // An absent text is sought in the whole file, values included, so a new row needs one that no
    // name, id or secret reference happens to contain.
    for (const auto& a : c.absent)
      EXPECT_EQ(out.find(a), std::string::npos) << c.what << ": " << a << "\n" << out;
    // What was written reads back to the same profile.
    auto first = read(c.text);
    auto second = read(out);
    // Both results are dereferenced next, so a failed read has to end the test here.
    ASSERT_TRUE(first && second) << c.what;
    EXPECT_EQ(*first, *second) << c.what;
  }
}

TEST(InstanceFileTest, ReaderRefusals) {
  // Messages lead from the outer key to the inner one, with list positions from 0: `peers: [1]:
  // missing field` is about the second peer. A number of the right type but out of range is an
  // invalid value, as 70000 for a 16-bit port, while a quoted `1` is an invalid type. The
  // listeners table may be absent, but once present it needs tcp and udp. The last row defines
  // name twice, which TOML itself forbids.
  const std::pair<std::string, std::string> cases[] = {
      {kRoot, "missing field `network`"},
      {"id = \"i1\"\nname = \"n\"\nkernel_version = \"k\"\n" + kNetwork, "missing field `schema_version`"},
      {"schema_version = 1\nname = \"n\"\nkernel_version = \"k\"\n" + kNetwork, "missing field `id`"},
      {"schema_version = 1\nid = \"i\"\nkernel_version = \"k\"\n" + kNetwork, "missing field `name`"},
      {"schema_version = 1\nid = \"i\"\nname = \"n\"\n" + kNetwork, "missing field `kernel_version`"},
      {"schema_version = -1\nid = \"i\"\nname = \"n\"\nkernel_version = \"k\"\n" + kNetwork,
       "schema_version: "},
      {"kind = \"TUN\"\n" + kRoot + kNetwork,
       "kind: unknown variant `TUN`, expected one of `tun`, `relay`, `proxy`"},
      {"kind = 0\n" + kRoot + kNetwork, "kind: invalid type: integer"},
      {"network = \"lan\"\n" + kRoot, "network: invalid type: string, expected struct NetworkSection"},
      {kRoot + "[network]\nname = \"lan\"\n", "network: missing field `secret_ref`"},
      {kRoot + "[network]\nsecret_ref = \"s\"\n", "network: missing field `name`"},
      {kRoot + "[network]\nname = \"l\"\nsecret_ref = \"s\"\nipv4 = 10\n",
       "network: ipv4: invalid type: integer"},
      {kRoot + "[network]\nname = \"l\"\nsecret_ref = \"s\"\ndhcp = 1\n",
       "network: dhcp: invalid type: integer"},
      {"listeners = 11010\n" + kRoot + kNetwork,
       "listeners: invalid type: integer, expected struct ListenersSection"},
      {kRoot + kNetwork + "[listeners]\ntcp = 1\n", "listeners: missing field `udp`"},
      {kRoot + kNetwork + "[listeners]\ntcp = 70000\nudp = 1\n",
       "listeners: tcp: invalid value: integer `70000`"},
      {kRoot + kNetwork + "[listeners]\ntcp = 1\nudp = 1\nwg = -1\n",
       "listeners: wg: invalid value: integer `-1`"},
      {kRoot + kNetwork + "[listeners]\ntcp = \"1\"\nudp = 1\n", "listeners: tcp: invalid type: string"},
      {kRoot + kNetwork + "[listeners]\ntcp = 1\nudp = 1\nws = 1\n", "listeners: ws: invalid type: integer"},
      {"peers = \"tcp://a:1\"\n" + kRoot + kNetwork, "peers: invalid type: string, expected an array"},
      {"peers = [\"tcp://a:1\"]\n" + kRoot + kNetwork,
       "peers: [0]: invalid type: string, expected struct PeerEntry"},
      {kRoot + kNetwork + "[[peers]]\nuri = \"tcp://a:1\"\n[[peers]]\nurl = \"x\"\n",
       "peers: [1]: missing field `uri`"},
      {"proxy_networks = [1]\n" + kRoot + kNetwork, "expected struct ProxyNetwork"},
      {kRoot + kNetwork + "[[proxy_networks]]\n", "proxy_networks: [0]: missing field `cidr`"},
      {"socks5_port = 65536\n" + kRoot + kNetwork, "socks5_port: invalid value: integer `65536`"},
      {"socks5_port = \"1080\"\n" + kRoot + kNetwork, "socks5_port: invalid type: string"},
      {"runtime = 5\n" + kRoot + kNetwork, "runtime: invalid type: integer, expected struct RuntimeSection"},
      {kRoot + kNetwork + "[runtime]\npid = -1\n", "runtime: pid: invalid value: integer `-1`"},
      {kRoot + kNetwork + "[runtime]\npid = 4294967296\n", "runtime: pid: invalid value"},
      {kRoot + kNetwork + "[runtime]\nrpc_port = 65536\n", "runtime: rpc_port: invalid value"},
      {"name = \"again\"\n" + kRoot + kNetwork, ""},
  };
  for (const auto& [text, message] : cases) {
    auto c = read(text);
    ASSERT_FALSE(c) << text;
    // A missing key or a wrong type counts as a parse error just like broken syntax, so callers
    // see one kind for every text that cannot become a profile.
    EXPECT_EQ(c.error().kind(), StoreError::Kind::TomlParse) << text;
    EXPECT_EQ(c.error().path(), kPath);
    // A substring is enough, as the detail may carry more text around the message.
    EXPECT_NE(c.error().detail().find(message), std::string::npos) << text << "\ngave " << c.error();
  }
}

}  // namespace
}  // namespace qrb::config
