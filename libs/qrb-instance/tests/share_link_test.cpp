#include "qrb/instance/share_link.hpp"

#include <gtest/gtest.h>

#include "qrb/testing/share_links.hpp"

namespace qrb::instance {
namespace {

std::string decode_link(const std::string& link) { return testkit::decode_share_link(link); }

ShareSource source() {
  ShareSource s;
  s.name = "office";
  s.network_name = "team \"net\"";
  s.ipv4 = "10.144.144.5";
  s.peers = {{"tcp://203.0.113.1:11010"}, {"udp://203.0.113.2:11010"}};
  s.proxy_networks = {{"192.168.1.0/24"}};
  return s;
}

TEST(ShareLink, SecretOnlyWhenAskedAndNotBlank) {
  const std::string without = decode_link(build_share_link(source(), std::nullopt));
  EXPECT_EQ(
      without,
      R"({"v":1,"name":"office","network_name":"team \"net\"","kind":"tun","ipv4":"10.144.144.5",)"
      R"("dhcp":false,"peers":["tcp://203.0.113.1:11010","udp://203.0.113.2:11010"],)"
      R"("listeners":{"tcp":11010,"udp":11010,"wg":0,"ws":false},"proxy_networks":["192.168.1.0/24"]})");
  const std::string with = decode_link(build_share_link(source(), std::string("  s3cr=t \n")));
  EXPECT_NE(with.find(R"("network_name":"team \"net\"","secret":"s3cr=t","kind":"tun")"), std::string::npos)
      << with;
  EXPECT_EQ(decode_link(build_share_link(source(), std::string(" \t "))), without);
}

TEST(ShareLink, DhcpWithoutAddressAndBlankAddress) {
  for (std::optional<std::string> ipv4 : {std::optional<std::string>{}, std::optional<std::string>{"   "}}) {
    ShareSource s;
    s.name = "n";
    s.network_name = "n";
    s.kind = config::InstanceKind::Relay;
    s.dhcp = true;
    s.ipv4 = ipv4;
    EXPECT_EQ(decode_link(build_share_link(s, std::nullopt)),
              R"({"v":1,"name":"n","network_name":"n","kind":"relay","dhcp":true,"peers":[],)"
              R"("listeners":{"tcp":11010,"udp":11010,"wg":0,"ws":false},"proxy_networks":[]})");
  }
  // An address is carried exactly as stored, blanks included.
  ShareSource s = source();
  s.ipv4 = " 10.0.0.1";
  EXPECT_NE(decode_link(build_share_link(s, std::nullopt)).find(R"("ipv4":" 10.0.0.1")"), std::string::npos);
}

TEST(ShareLink, Base64UrlWithoutPadding) {
  EXPECT_EQ(base64url_unpadded("{}"), "e30");
  EXPECT_EQ(base64url_unpadded("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_unpadded("a"), "YQ");
  EXPECT_EQ(base64url_unpadded(""), "");
  for (int n = 0; n < 8; ++n) {
    ShareSource s = source();
    s.name += std::string(static_cast<std::size_t>(n), 'x');
    const std::string link = build_share_link(s, std::nullopt);
    EXPECT_NE(link.back(), '=');
    EXPECT_EQ(link.substr(6).find_first_of("+/="), std::string::npos);
  }
}

}  // namespace
}  // namespace qrb::instance
