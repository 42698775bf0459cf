#pragma once
// Share links: "qrb://" and the unpadded base64url of a compact JSON record holding what
// another device needs to join the instance's network; the secret only when asked for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/fields.hpp"
#include "qrb/config/instance_config.hpp"

namespace qrb::instance {

// The instance facts a link carries, as its view shows them.
struct ShareSource {
  std::string name;
  std::string network_name;
  config::InstanceKind kind = config::InstanceKind::Tun;
  std::optional<std::string> ipv4;
  bool dhcp = false;
  config::ListenersSection listeners;
  std::vector<config::PeerEntry> peers;
  std::vector<config::ProxyNetwork> proxy_networks;
};

// The JSON record inside a link, members in their wire order.
struct ShareLinkPayload {
  std::uint32_t v = 1;
  std::string name;
  std::string network_name;
  std::optional<std::string> secret;
  config::InstanceKind kind = config::InstanceKind::Tun;
  std::optional<std::string> ipv4;
  bool dhcp = false;
  std::vector<std::string> peers;
  config::ListenersSection listeners;
  std::vector<std::string> proxy_networks;
};

// A secret is carried trimmed and only when not blank; an IPv4 text only when not blank.
ShareLinkPayload share_payload(const ShareSource& source, const std::optional<std::string>& secret);
std::string build_share_link(const ShareSource& source, const std::optional<std::string>& secret);

// Unpadded URL-safe base64 (RFC 4648 §5).
std::string base64url_unpadded(std::string_view bytes);

}  // namespace qrb::instance

QRB_FIELDS(qrb::instance::ShareLinkPayload, field("v", &qrb::instance::ShareLinkPayload::v),
           field("name", &qrb::instance::ShareLinkPayload::name),
           field("network_name", &qrb::instance::ShareLinkPayload::network_name),
           field("secret", &qrb::instance::ShareLinkPayload::secret),
           field("kind", &qrb::instance::ShareLinkPayload::kind),
           field("ipv4", &qrb::instance::ShareLinkPayload::ipv4),
           field("dhcp", &qrb::instance::ShareLinkPayload::dhcp),
           field("peers", &qrb::instance::ShareLinkPayload::peers),
           field("listeners", &qrb::instance::ShareLinkPayload::listeners),
           field("proxy_networks", &qrb::instance::ShareLinkPayload::proxy_networks));
