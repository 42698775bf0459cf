#include "qrb/ipc/api_instance_inputs.hpp"

#include "api_test_support.hpp"

namespace qrb::ipc {
namespace {

using config::AdvancedFlags;
using config::InstanceKind;
using config::ListenersSection;
using testing::read_error;
using testing::read_ok;
using testing::ReadCase;

TEST(CreateInstanceInput, OnlyNameAndSecretLeaveEverythingElseAtDefaults) {
  auto in = read_ok<CreateInstanceInput>(
      R"({"name":"office","secret":"","network_name":"x","socks5_port":1,"kernel_version":"9","proxy_networks":[1]})");
  EXPECT_EQ(in.name, "office");
  EXPECT_EQ(in.secret, "");  // judged by the operation, not the reader
  EXPECT_FALSE(in.network_name || in.kind || in.ipv4 || in.socks5_port || in.kernel_version || in.listeners ||
               in.advanced);
  EXPECT_FALSE(in.dhcp);
  EXPECT_TRUE(in.peers.empty());
  EXPECT_TRUE(in.proxy_networks.empty());
}

TEST(CreateInstanceInput, ValuesAreTakenUnchanged) {
  auto in = read_ok<CreateInstanceInput>(
      R"({"name":" a ","secret":"s","ipv4":"","kernelVersion":"","socks5Port":0,"kind":{"relay":null},)"
      R"("peers":["tcp://x:1","tcp://x:1",""],"listeners":[11010,11010],"advanced":{"mtu":1400,"relay_network_whitelist":"*"}})");
  EXPECT_EQ(in.name, " a ");
  EXPECT_EQ(in.ipv4, std::optional<std::string>(""));
  EXPECT_EQ(in.kernel_version, std::optional<std::string>(""));
  EXPECT_EQ(in.socks5_port, std::optional<std::uint16_t>(0));
  EXPECT_EQ(in.kind, InstanceKind::Relay);
  EXPECT_EQ(in.peers, (std::vector<std::string>{"tcp://x:1", "tcp://x:1", ""}));
  EXPECT_EQ(in.listeners, (ListenersSection{11010, 11010, 0, false}));
  AdvancedFlags expected;
  expected.mtu = 1400;
  EXPECT_EQ(in.advanced, expected);

  auto arr = read_ok<CreateInstanceInput>(R"(["n",null,"s"])");
  EXPECT_EQ(arr.name, "n");
  EXPECT_FALSE(arr.network_name);
  EXPECT_EQ(arr.secret, "s");
  EXPECT_TRUE(read_ok<CreateInstanceInput>(R"({"name":"n","secret":"s","listeners":null})").listeners ==
              std::nullopt);
}

TEST(CreateInstanceInput, ReaderErrorTexts) {
  const ReadCase cases[] = {
      {R"({})", "missing field `name`"},
      {R"({"name":"n"})", "missing field `secret`"},
      {R"({"name":"n","secret":"s","dhcp":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"n","secret":"s","peers":null})", "invalid type: null, expected a sequence"},
      {R"({"name":1,"dhcp":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"n","secret":"s","peers":[{"uri":"tcp://x:1"}]})", "invalid type: map, expected a string"},
      {R"({"name":"n","secret":"s","socks5Port":1080.0})",
       "invalid type: floating point `1080.0`, expected u16"},
      {R"({"name":"n","secret":"s","socks5Port":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"name":"n","secret":"s","kind":"TUN"})",
       "unknown variant `TUN`, expected one of `tun`, `relay`, `proxy`"},
      {R"({"name":"n","secret":"s","kind":{}})", "invalid value: map, expected map with a single key"},
      {R"({"name":"n","secret":"s","kind":0})", "invalid type: integer `0`, expected string or map"},
      {R"({"name":"n","secret":"s","listeners":{"tcp":11010}})", "missing field `udp`"},
      {R"({"name":"n","secret":"s","listeners":{}})", "missing field `tcp`"},
      {R"({"name":"n","secret":"s","listeners":[11010]})",
       "invalid length 1, expected struct ListenersSection with 4 elements"},
      {R"({"name":"n","secret":"s","listeners":[1,2,3,true,5]})",
       "invalid length 5, expected fewer elements in array"},
      {R"({"name":"n","secret":"s","listeners":{"tcp":1,"udp":2,"ws":null}})",
       "invalid type: null, expected a boolean"},
      {R"({"name":"n","secret":"s","listeners":"11010"})",
       "invalid type: string \"11010\", expected struct ListenersSection"},
      {R"({"name":"n","secret":"s","advanced":{"mtu":null}})", "invalid type: null, expected u16"},
      {R"({"name":"n","secret":"s","advanced":{"latency_first":"true"}})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"name":"n","secret":"s","advanced":1})",
       "invalid type: integer `1`, expected struct AdvancedFlags"},
      {R"(["n"])", "invalid length 2, expected struct CreateInstanceInput with 12 elements"},
      {R"(["n",null])", "invalid length 2, expected struct CreateInstanceInput with 12 elements"},
      {R"(["n",1,"s"])", "invalid type: integer `1`, expected a string"},
      {R"(["n",null,"s",null,null,false,null,null,null,[],[],null,0])",
       "invalid length 13, expected fewer elements in array"},
      {R"("office")", "invalid type: string \"office\", expected struct CreateInstanceInput"},
  };
  testing::expect_errors<CreateInstanceInput>(cases);
}

TEST(UpdateInstanceInput, NullAndMissingBothMeanAbsent) {
  for (const char* json : {"{}", "[]", R"({"dhcp":null,"peers":null,"proxyNetworks":null,"kind":null})"}) {
    auto p = read_ok<UpdateInstanceInput>(json);
    EXPECT_FALSE(p.name || p.network_name || p.kind || p.ipv4 || p.dhcp || p.socks5_port ||
                 p.kernel_version || p.listeners || p.peers || p.proxy_networks || p.advanced || p.secret)
        << json;
  }
  // A present flag set is whole: what it does not name is at the default, not the stored value.
  auto p =
      read_ok<UpdateInstanceInput>(R"({"advanced":{"mtu":1400},"listeners":{"tcp":1,"udp":2},"secret":""})");
  AdvancedFlags expected;
  expected.mtu = 1400;
  EXPECT_EQ(p.advanced, expected);
  EXPECT_EQ(p.listeners, (ListenersSection{1, 2, 0, false}));
  EXPECT_EQ(p.secret, std::optional<std::string>(""));
  // The secret comes last in the array form.
  auto arr = read_ok<UpdateInstanceInput>(R"([null,null,null,null,null,null,null,null,null,null,null,"s"])");
  EXPECT_EQ(arr.secret, std::optional<std::string>("s"));
}

TEST(UpdateInstanceInput, ReaderErrorTexts) {
  const ReadCase cases[] = {
      {"null", "invalid type: null, expected struct UpdateInstanceInput"},
      {R"({"dhcp":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"peers":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"socks5Port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"kind":"bridge"})", "unknown variant `bridge`, expected one of `tun`, `relay`, `proxy`"},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 13, expected fewer elements in array"},
  };
  testing::expect_errors<UpdateInstanceInput>(cases);
}

}  // namespace
}  // namespace qrb::ipc
