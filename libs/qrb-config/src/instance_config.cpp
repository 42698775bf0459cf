#include "qrb/config/instance_config.hpp"

#include "qrb/config/text.hpp"
#include "qrb/platform/random.hpp"
#include "record_rules.hpp"

namespace qrb::config {

namespace {

bool is_ascii_alnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

StoreError invalid(const char* field, std::string message) {
  return StoreError::invalid_field(field, std::move(message));
}

StoreResult<void> validate_kind(const InstanceConfig& c) {
  const auto& net = c.network;
  switch (c.kind) {
    case InstanceKind::Tun:
      if (!net.ipv4 && !net.dhcp) return fail(invalid("network.ipv4", "kind=tun requires ipv4 or dhcp=true"));
      break;
    case InstanceKind::Relay:
      if (net.ipv4) return fail(invalid("network.ipv4", "kind=relay must leave ipv4 empty (no TUN device)"));
      break;
    case InstanceKind::Proxy:
      if (!net.ipv4 && !net.dhcp)
        return fail(invalid("network.ipv4", "kind=proxy requires ipv4 or dhcp=true (本机需要虚拟网身份)"));
      if (!c.socks5_port || *c.socks5_port == 0)
        return fail(invalid("socks5_port", "kind=proxy requires a socks5 listen port"));
      break;
  }
  return {};
}

}  // namespace

std::string instance_kernel_version_default() { return "2.6.4"; }

InstanceConfig InstanceConfig::create(std::string name) {
  InstanceConfig c;
  c.id = platform::new_uuid_v7();
  c.name = std::move(name);
  c.kernel_version = instance_kernel_version_default();
  return c;
}

StoreResult<void> validate_instance_name(std::string_view name) {
  std::size_t n = char_count(name);
  if (n < 1 || n > 48) return fail(invalid("name", "length must be 1..=48 chars"));
  if (name.front() == '-' || name.front() == '.')
    return fail(invalid("name", "must not start with `-` or `.`"));
  for (std::size_t i = 0; i < name.size();) {
    std::size_t start = i;
    char32_t c = next_char(name, i);
    if (!is_ascii_alnum(c) && c != '-' && c != '_')
      return fail(invalid("name", "character `" + std::string(name.substr(start, i - start)) +
                                      "` is not allowed (use a-z A-Z 0-9 - _)"));
  }
  return {};
}

StoreResult<void> validate_instance_config(const InstanceConfig& c) {
  if (c.schema_version != 1) return fail(StoreError::schema_version(c.schema_version, 1));
  QRB_TRY(validate_instance_name(c.name));
  if (is_blank(c.id)) return fail(invalid("id", "must not be empty"));
  if (is_blank(c.kernel_version)) return fail(invalid("kernel_version", "must not be empty"));
  // The version ends up in a comment line of core.toml and in a kernel folder name.
  if (has_control_chars(c.kernel_version))
    return fail(invalid("kernel_version", "must not contain control characters"));
  if (is_blank(c.network.name)) return fail(invalid("network.name", "must not be empty"));
  if (is_blank(c.network.secret_ref)) return fail(invalid("network.secret_ref", "must not be empty"));
  QRB_TRY(validate_kind(c));
  if (c.network.ipv4 && !rules::is_strict_ipv4(*c.network.ipv4))
    return fail(invalid("network.ipv4", "not a valid IPv4"));
  if (c.listeners.tcp == 0) return fail(invalid("listeners.tcp", "must be >= 1"));
  if (c.listeners.udp == 0) return fail(invalid("listeners.udp", "must be >= 1"));
  if (c.listeners.wg >= 1 && c.listeners.wg <= 1023)
    return fail(invalid("listeners.wg", "must be 0 (disabled) or >= 1024"));
  for (std::size_t i = 0; i < c.peers.size(); ++i)
    if (c.peers[i].uri.find("://") == std::string::npos)
      return fail(invalid(
          "peers[].uri",
          "peer #" + std::to_string(i) + " must look like `tcp://host:port`, got `" + c.peers[i].uri + "`"));
  for (std::size_t i = 0; i < c.proxy_networks.size(); ++i)
    if (c.proxy_networks[i].cidr.find('/') == std::string::npos)
      return fail(invalid("proxy_networks[].cidr", "entry #" + std::to_string(i) + " must be a CIDR, got `" +
                                                       c.proxy_networks[i].cidr + "`"));
  return {};
}

std::string instance_hostname(const InstanceConfig& c) {
  std::string out;
  for (std::size_t i = 0; i < c.name.size() && out.size() < 32;) {
    char32_t ch = next_char(c.name, i);
    out.push_back(is_ascii_alnum(ch) ? static_cast<char>(ch) : '-');
  }
  std::size_t b = out.find_first_not_of('-');
  if (b == std::string::npos) return "quorbel";
  return out.substr(b, out.find_last_not_of('-') - b + 1);
}

}  // namespace qrb::config
