#include "qrb/config/instance_input.hpp"

#include <algorithm>
#include <array>

#include "qrb/config/cidr.hpp"
#include "qrb/config/text.hpp"
#include "record_rules.hpp"

namespace qrb::config {

namespace {

using rules::invalid;

struct Scheme {
  std::string_view name;
  bool needs_port;
};

// What the kernel dials. WebSocket addresses may leave the port to the scheme (80, 443); the
// DNS lookups name a domain whose records hold the peers.
constexpr std::array<Scheme, 8> kSchemes = {{{"tcp", true},
                                             {"udp", true},
                                             {"wg", true},
                                             {"quic", true},
                                             {"ws", false},
                                             {"wss", false},
                                             {"txt", false},
                                             {"srv", false}}};

constexpr std::string_view kSchemeList = "tcp, udp, wg, quic, ws, wss, txt, srv";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_host_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_';
}

bool valid_port(std::string_view text) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), is_digit)) return false;
  unsigned value = 0;
  for (char c : text) value = value * 10 + unsigned(c - '0');
  return value >= 1 && value <= 65535;
}

// A host written as digits and dots only is an IPv4 literal and must be one.
std::optional<std::string> host_fault(std::string_view host, bool bracketed) {
  if (host.empty()) return std::string("has no host");
  if (bracketed) {
    const bool ok =
        host.find(':') != std::string_view::npos &&
        std::all_of(host.begin(), host.end(), [](char c) { return is_hex(c) || c == ':' || c == '.'; });
    if (!ok) return "host `[" + std::string(host) + "]` is not an IPv6 address";
    return std::nullopt;
  }
  if (!std::all_of(host.begin(), host.end(), is_host_char))
    return "host `" + std::string(host) + "` may only hold a-z A-Z 0-9 - . _";
  if (std::all_of(host.begin(), host.end(), [](char c) { return is_digit(c) || c == '.'; }) &&
      !rules::is_strict_ipv4(host))
    return "host `" + std::string(host) + "` is not a valid IPv4 address";
  return std::nullopt;
}

std::optional<std::string> peer_fault(std::string_view uri) {
  const std::size_t sep = uri.find("://");
  if (sep == std::string_view::npos) return std::string("must look like `tcp://host:port`");
  if (rules::has_space_or_control(uri))
    return std::string("must not contain whitespace or control characters");
  const std::string scheme = ascii_lower(uri.substr(0, sep));
  const auto known =
      std::find_if(kSchemes.begin(), kSchemes.end(), [&](const Scheme& s) { return s.name == scheme; });
  if (known == kSchemes.end()) return "must use a scheme the kernel dials (" + std::string(kSchemeList) + ")";
  std::string_view rest = uri.substr(sep + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view host = authority;
  std::optional<std::string_view> port;
  bool bracketed = false;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos)
      return "host `" + std::string(authority) + "` is not an IPv6 address";
    bracketed = true;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return "host `" + std::string(authority) + "` is not an IPv6 address";
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (auto fault = host_fault(host, bracketed)) return fault;
  if (port ? !valid_port(*port) : known->needs_port) return std::string("needs a port 1..=65535");
  return std::nullopt;
}

// The kernel reads the key trimmed, as standard Base64 with its padding.
bool is_base64(std::string_view s) {
  if (s.empty() || s.size() % 4 != 0) return false;
  std::size_t pad = 0;
  while (pad < 2 && s[s.size() - 1 - pad] == '=') ++pad;
  return std::all_of(s.begin(), s.end() - static_cast<std::ptrdiff_t>(pad), [](char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '/';
  });
}

// Linux takes at most 15 bytes for a network device name, without `/`, `:` or white space.
constexpr std::size_t kDeviceNameBytes = 15;

StoreResult<void> check_dev_name(std::string_view name) {
  constexpr std::string_view field = "advanced.dev_name";
  if (name.empty()) return {};
  if (name.size() > kDeviceNameBytes)
    return invalid(field, "must be at most 15 bytes, got " + std::to_string(name.size()));
  if (name == "." || name == ".." || name.find_first_of("/:") != std::string_view::npos ||
      rules::has_space_or_control(name))
    return invalid(field, "must not be `.` or `..` or contain `/`, `:`, whitespace or control characters");
  return {};
}

}  // namespace

StoreResult<void> validate_peer_uris(const std::vector<PeerEntry>& peers) {
  for (std::size_t i = 0; i < peers.size(); ++i)
    if (auto fault = peer_fault(peers[i].uri))
      return invalid("peers[].uri",
                     "peer #" + std::to_string(i) + " " + *fault + ", got `" + peers[i].uri + "`");
  return {};
}

StoreResult<void> validate_proxy_networks(const std::vector<ProxyNetwork>& networks) {
  for (std::size_t i = 0; i < networks.size(); ++i)
    if (auto parsed = parse_cidr(networks[i].cidr); !parsed)
      return invalid("proxy_networks[].cidr", "entry #" + std::to_string(i) +
                                                  " must be an IPv4 network like `10.0.0.0/24`, got `" +
                                                  networks[i].cidr + "`: " + parsed.error().detail());
  return {};
}

StoreResult<void> validate_advanced_input(const AdvancedFlags& flags) {
  if (flags.mtu == 0) return invalid("advanced.mtu", "must be 1..=65535");
  QRB_TRY(check_dev_name(flags.dev_name));
  // The key is a secret: the message never quotes it.
  const std::string_view key = trim_unicode(flags.local_private_key);
  if (!key.empty() && !is_base64(key))
    return invalid("advanced.local_private_key", "must be Base64 (A-Z a-z 0-9 + /, padded with =)");
  return {};
}

StoreResult<void> validate_instance_input(const InstanceConfig& c) {
  QRB_TRY(validate_peer_uris(c.peers));
  QRB_TRY(validate_proxy_networks(c.proxy_networks));
  return validate_advanced_input(c.advanced);
}

}  // namespace qrb::config
