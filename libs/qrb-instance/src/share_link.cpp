#include "qrb/instance/share_link.hpp"

#include <sodium.h>

#include "qrb/config/json_codec.hpp"
#include "qrb/config/text.hpp"

namespace qrb::instance {

std::string base64url_unpadded(std::string_view bytes) {
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  // The computed length counts the terminating NUL, so it is cut off here: one input byte gives a
  // 3-byte buffer and a 2-character result.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

ShareLinkPayload share_payload(const ShareSource& source, const std::optional<std::string>& secret) {
  ShareLinkPayload p;
  p.name = source.name;
  p.network_name = source.network_name;
  // A secret of whitespace alone leaves the field unset, as if none were given.
  if (secret) {
    auto trimmed = config::trim_unicode(*secret);
    if (!trimmed.empty()) p.secret = std::string(trimmed);
  }
  p.kind = source.kind;
  // A blank address is left out; any other is copied untrimmed.
  if (source.ipv4 && !config::is_blank(*source.ipv4)) p.ipv4 = source.ipv4;
  p.dhcp = source.dhcp;
  for (const auto& peer : source.peers) p.peers.push_back(peer.uri);
  p.listeners = source.listeners;
  for (const auto& net : source.proxy_networks) p.proxy_networks.push_back(net.cidr);
  return p;
}

std::string build_share_link(const ShareSource& source, const std::optional<std::string>& secret) {
  return "qrb://" + base64url_unpadded(config::to_json_compact(share_payload(source, secret)));
}

}  // namespace qrb::instance
