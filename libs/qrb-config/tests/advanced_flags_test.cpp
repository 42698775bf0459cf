// The 36 tuning flags: defaults, is_default, and the all-or-nothing `advanced` table.
#include "qrb/config/advanced_flags.hpp"

#include <gtest/gtest.h>

#include "qrb/config/instance_config.hpp"
#include "qrb/config/toml_codec.hpp"

namespace qrb::config {
namespace {

// A complete record with no advanced table. It ends inside [network], so a bare key appended to it
// would be read as a network key, not a top-level one.
const char* const kHead =
    "schema_version = 1\nid = \"i1\"\nname = \"n\"\nkernel_version = \"2.6.4\"\n"
    "[network]\nname = \"lan\"\nsecret_ref = \"dpapi:i1\"\ndhcp = true\n";

// The table as written for the defaults with mtu 1400: every key, in declaration order.
const char* const kFullTableMtu1400 =
    "[advanced]\n"
    "latency_first = false\nprivate_mode = true\nenable_encryption = true\n"
    "encryption_algorithm = \"aes-gcm\"\nenable_kcp_proxy = false\ndisable_kcp_input = false\n"
    "enable_quic_proxy = false\ndisable_quic_input = false\ndisable_relay_kcp = false\n"
    "disable_relay_quic = false\nenable_relay_foreign_network_kcp = false\n"
    "enable_relay_foreign_network_quic = false\ndefault_protocol = \"tcp\"\np2p_only = false\n"
    "disable_p2p = false\nneed_p2p = false\nlazy_p2p = false\ndisable_udp_hole_punching = false\n"
    "disable_tcp_hole_punching = false\ndisable_upnp = false\ndisable_sym_hole_punching = false\n"
    "relay_all_peer_rpc = false\nbind_device = true\nmulti_thread = true\nuse_smoltcp = false\n"
    "no_tun = false\nenable_ipv6 = true\nmtu = 1400\ndev_name = \"\"\nenable_exit_node = false\n"
    "proxy_forward_by_system = false\naccept_dns = false\nenable_foreign_network_whitelist = false\n"
    "foreign_network_whitelist = \"\"\nsecure_mode_enabled = false\nlocal_private_key = \"\"\n";

// A table goes after the head; a plain `advanced = ...` key must stand before its tables.
StoreResult<InstanceConfig> read(const std::string& part) {
  // rfind with position 0 matches only at the very start, so just a part that opens with a table
  // header goes last. An empty part takes the other branch and leaves the head as it is.
  std::string text = part.rfind("[", 0) == 0 ? kHead + part : part + kHead;
  return parse_record<InstanceConfig>(text, "/h/instance.qrb.toml");
}

// Cuts the [advanced] table out of the rewritten record, or gives an empty string when the writer
// left it out, so both outcomes can be compared the same way. It relies on a blank line after the
// table unless the table comes last.
std::string advanced_part(const InstanceConfig& c) {
  std::string text = record_to_toml_text(c);
  auto at = text.find("[advanced]");
  if (at == std::string::npos) return "";
  auto end = text.find("\n\n", at);
  // Adding 1 keeps the newline that ends the last key and drops the blank line after it.
  return text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// Changes one field away from its default, whatever its type.
template <class M>
void spoil(M& m) {
  // The bool branch has to be separate: true + 1 converted back to bool is still true, so a flag
  // that defaults to true would not change. A text grows by a space, and mtu goes from 1380 to
  // 1381.
  if constexpr (std::is_same_v<M, bool>)
    m = !m;
  else if constexpr (std::is_same_v<M, std::string>)
    m += " ";
  else
    m = static_cast<M>(m + 1);
}

TEST(AdvancedFlagsTest, DefaultsAndCounts) {
  static_assert(field_count<AdvancedFlags>() == 36);
  AdvancedFlags d = AdvancedFlags::defaults();
  int bools = 0, true_bools = 0, texts = 0;
  for_each_field<AdvancedFlags>([&](const auto& fd) {
    using M = typename std::decay_t<decltype(fd)>::member_type;
    if constexpr (std::is_same_v<M, bool>) ++bools, true_bools += fd.get(d);
    if constexpr (std::is_same_v<M, std::string>) ++texts;
  });
  // 30 flags and 5 texts leave one field of the 36, the numeric mtu. As the five true flags are
  // named below, the count of 5 also proves that the other 25 start as false.
  EXPECT_EQ(bools, 30);
  EXPECT_EQ(true_bools, 5);
  EXPECT_EQ(texts, 5);
  EXPECT_TRUE(d.private_mode && d.enable_encryption && d.bind_device && d.multi_thread && d.enable_ipv6);
  EXPECT_EQ(d.encryption_algorithm, "aes-gcm");
  EXPECT_EQ(d.default_protocol, "tcp");
  EXPECT_EQ(d.mtu, 1380);
  EXPECT_TRUE(d.dev_name.empty() && d.foreign_network_whitelist.empty() && d.local_private_key.empty());
  EXPECT_TRUE(d.is_default());
}

// Every one of the 36 fields on its own: it breaks is_default, brings the whole table into
// the file, and comes back unchanged.
TEST(AdvancedFlagsTest, EachFieldAloneRoundTripsAsTheWholeTable) {
  int seen = 0;
  for_each_field<AdvancedFlags>([&](const auto& fd) {
    ++seen;
    SCOPED_TRACE(std::string(fd.key));
    auto c = read("");
    // ASSERT_TRUE returns from the lambda only, so a failure ends this field's check and the loop
    // goes on with the next; seen is raised first and still reaches 36.
    ASSERT_TRUE(c) << c.error();
    spoil(fd.get(c->advanced));
    EXPECT_FALSE(c->advanced.is_default());
    std::string table = advanced_part(*c);
    // One newline for the [advanced] header and one for each of the 36 keys.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 37);
    // The leading newline pins the match to a whole key: without it foreign_network_whitelist
    // would also be found inside enable_foreign_network_whitelist.
    EXPECT_NE(table.find("\n" + std::string(fd.key) + " = "), std::string::npos);
    auto back = parse_record<InstanceConfig>(record_to_toml_text(*c), "/h/instance.qrb.toml");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->advanced, c->advanced);
  });
  EXPECT_EQ(seen, 36);
}

TEST(AdvancedFlagsTest, TableIsAllKeysOrNone) {
  struct Case {
    const char* what;
    const char* tail;
    const char* written;  // the [advanced] part of the rewritten file; "" when absent
  };
  const std::string dropped;
  // The table is written only if some value differs from its default: mtu 1400 instead of 1380
  // brings out all 36 keys, while spelling out defaults brings out none. MTU does not match mtu,
  // so that row stays at the defaults too.
  const Case cases[] = {
      {"no table", "", ""},
      {"only mtu", "[advanced]\nmtu = 1400\n", kFullTableMtu1400},
      {"defaults spelled out in another order",
       "[advanced]\nmtu = 1380\nlocal_private_key = \"\"\nprivate_mode = true\nlatency_first = false\n"
       "encryption_algorithm = \"aes-gcm\"\nbind_device = true\n",
       ""},
      {"empty table", "[advanced]\n", ""},
      {"unknown key and wrong case ignored", "[advanced]\nMTU = 1400\nturbo = { a = 1 }\n", ""},
      {"inline table", "advanced = { mtu = 1400 }\n", kFullTableMtu1400},
  };
  for (const auto& c : cases) {
    auto cfg = read(c.tail);
    ASSERT_TRUE(cfg) << c.what << ": " << cfg.error();
    EXPECT_EQ(advanced_part(*cfg), c.written) << c.what;
  }
}

TEST(AdvancedFlagsTest, ValuesAreKeptExactly) {
  struct Case {
    const char* tail;
    void (*check)(const AdvancedFlags&);
  };
  // No value is trimmed, folded in case or checked against another flag: p2p_only and disable_p2p
  // load together. The mtu rows take both ends of its range, 0 and 65535.
  const Case cases[] = {
      {"[advanced]\nencryption_algorithm = \"AES-GCM\"\n",
       [](const AdvancedFlags& a) { EXPECT_EQ(a.encryption_algorithm, "AES-GCM"); }},
      {"[advanced]\nencryption_algorithm = \"aes-gcm \"\n",
       [](const AdvancedFlags& a) { EXPECT_EQ(a.encryption_algorithm, "aes-gcm "); }},
      {"advanced = { no_tun = true }\n", [](const AdvancedFlags& a) { EXPECT_TRUE(a.no_tun); }},
      {"[advanced]\nmtu = 0\np2p_only = true\ndisable_p2p = true\n",
       [](const AdvancedFlags& a) { EXPECT_TRUE(a.mtu == 0 && a.p2p_only && a.disable_p2p); }},
      {"[advanced]\nmtu = 65535\n", [](const AdvancedFlags& a) { EXPECT_EQ(a.mtu, 65535); }},
      {"[advanced]\nlocal_private_key = \"k+/=\"\ndev_name = \"\\\"et\\\"\\n\"\n",
       [](const AdvancedFlags& a) {
         EXPECT_EQ(a.local_private_key, "k+/=");
         EXPECT_EQ(a.dev_name, "\"et\"\n");
       }},
  };
  for (const auto& c : cases) {
    auto cfg = read(c.tail);
    ASSERT_TRUE(cfg) << c.tail << ": " << cfg.error();
    c.check(cfg->advanced);
    // A case equal to the defaults would be written without a table, and the round trip below
    // would then prove nothing.
    EXPECT_FALSE(cfg->advanced.is_default()) << c.tail;
    auto again = parse_record<InstanceConfig>(record_to_toml_text(*cfg), "/h/instance.qrb.toml");
    ASSERT_TRUE(again) << c.tail;
    EXPECT_EQ(again->advanced, cfg->advanced) << c.tail;
  }
}

TEST(AdvancedFlagsTest, BadValuesFailTheWholeProfile) {
  // One wrong flag loses the whole record; nothing falls back to a default. 65536 and -1 sit just
  // outside the mtu range, and 1400.0 is refused for being a float although its value is whole.
  const std::pair<const char*, const char*> cases[] = {
      {"advanced = \"fast\"\n", "advanced: invalid type: string, expected struct AdvancedFlags"},
      {"advanced = 3\n", "advanced: invalid type: integer, expected struct AdvancedFlags"},
      {"advanced = true\n", "expected struct AdvancedFlags"},
      {"advanced = 1.5\n", "expected struct AdvancedFlags"},
      {"[advanced]\nprivate_mode = 1\n", "advanced: private_mode: invalid type: integer"},
      {"[advanced]\nprivate_mode = \"true\"\n", "private_mode: invalid type: string"},
      {"[advanced]\nmtu = \"1400\"\n", "mtu: invalid type: string"},
      {"[advanced]\nmtu = 1400.0\n", "mtu: invalid type: float"},
      {"[advanced]\nmtu = 65536\n", "mtu: invalid value: integer `65536` is out of range"},
      {"[advanced]\nmtu = -1\n", "mtu: invalid value: integer `-1` is out of range"},
      {"[advanced]\ndev_name = 5\n", "dev_name: invalid type: integer"},
      {"[advanced]\nmtu = 1\nmtu = 2\n", ""},
  };
  for (auto [tail, message] : cases) {
    auto cfg = read(tail);
    ASSERT_FALSE(cfg) << tail;
    EXPECT_EQ(cfg.error().kind(), StoreError::Kind::TomlParse) << tail;
    EXPECT_EQ(cfg.error().path(), "/h/instance.qrb.toml");
    // A substring match, so a row may leave out the start of the detail. An empty message matches
    // at 0, which leaves only the kind and the path to be checked.
    EXPECT_NE(cfg.error().detail().find(message), std::string::npos) << tail << " gave " << cfg.error();
  }
}

}  // namespace
}  // namespace qrb::config
