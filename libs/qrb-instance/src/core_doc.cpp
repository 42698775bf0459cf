#include "qrb/instance/core_doc.hpp"

#include <algorithm>
#include <exception>

#include "qrb/config/text.hpp"
#include "qrb/config/toml_codec.hpp"
#include "qrb/version.hpp"

namespace qrb::instance {

using config::AdvancedFlags;
using config::InstanceConfig;
using config::InstanceKind;

namespace {

std::optional<bool> when_true(bool v) { return v ? std::optional<bool>(true) : std::nullopt; }
std::optional<bool> when_false(bool v) { return v ? std::nullopt : std::optional<bool>(false); }
std::optional<std::string> when_not_empty(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

std::string listener(std::string_view scheme, std::uint32_t port) {
  return std::string(scheme) + "://0.0.0.0:" + std::to_string(std::min<std::uint32_t>(port, 65535));
}

// A header value stays on its comment line, whatever the profile holds.
std::string header_value(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t ch = config::next_char(text, i);
    if (config::is_control_char(ch))
      out += "\xEF\xBF\xBD";
    else
      out.append(text.substr(start, i - start));
  }
  return out;
}

// Plain keys of the root first, then its tables and arrays of tables in declaration order
// (a generic emitter would put every table before every array of tables).
std::string emit_in_field_order(const config::TomlValue& root) {
  const config::TomlWriteOptions opts{.multiline_arrays = true};
  config::TomlTable plain;
  for (const auto& [k, v] : root.as_table())
    if (!v.is_table() && !(v.is_array() && !v.as_array().empty() && v.as_array().front().is_table()))
      plain.emplace(k, v);
  std::string out = config::emit_toml(config::TomlValue(std::move(plain)), opts);
  for (const auto& [k, v] : root.as_table()) {
    if (v.is_table()) {
      out += "\n[" + k + "]\n" + config::emit_toml(v, opts);
    } else if (v.is_array() && !v.as_array().empty() && v.as_array().front().is_table()) {
      for (const auto& entry : v.as_array()) out += "\n[[" + k + "]]\n" + config::emit_toml(entry, opts);
    }
  }
  return out;
}

}  // namespace

bool CoreFlags::empty() const {
  bool any = false;
  config::for_each_field<CoreFlags>([&](const auto& fd) { any = any || fd.get(*this).has_value(); });
  return !any;
}

CoreFlags core_flags_from_advanced(const AdvancedFlags& a) {
  CoreFlags f;
  f.latency_first = when_true(a.latency_first);
  f.private_mode = when_true(a.private_mode);
  f.enable_encryption = when_false(a.enable_encryption);
  f.encryption_algorithm = when_not_empty(a.encryption_algorithm);
  f.enable_kcp_proxy = when_true(a.enable_kcp_proxy);
  f.disable_kcp_input = when_true(a.disable_kcp_input);
  f.enable_quic_proxy = when_true(a.enable_quic_proxy);
  f.disable_quic_input = when_true(a.disable_quic_input);
  f.disable_relay_kcp = when_true(a.disable_relay_kcp);
  f.disable_relay_quic = when_true(a.disable_relay_quic);
  f.enable_relay_foreign_network_kcp = when_true(a.enable_relay_foreign_network_kcp);
  f.enable_relay_foreign_network_quic = when_true(a.enable_relay_foreign_network_quic);
  // The kernel compares the protocol name case-sensitively, in lower case.
  if (std::string protocol = config::ascii_lower(a.default_protocol); protocol != "tcp")
    f.default_protocol = std::move(protocol);
  f.p2p_only = when_true(a.p2p_only);
  f.disable_p2p = when_true(a.disable_p2p);
  f.need_p2p = when_true(a.need_p2p);
  f.lazy_p2p = when_true(a.lazy_p2p);
  f.disable_udp_hole_punching = when_true(a.disable_udp_hole_punching);
  f.disable_tcp_hole_punching = when_true(a.disable_tcp_hole_punching);
  f.disable_upnp = when_true(a.disable_upnp);
  f.disable_sym_hole_punching = when_true(a.disable_sym_hole_punching);
  f.relay_all_peer_rpc = when_true(a.relay_all_peer_rpc);
  f.bind_device = when_false(a.bind_device);
  f.multi_thread = when_false(a.multi_thread);
  f.use_smoltcp = when_true(a.use_smoltcp);
  f.no_tun = when_true(a.no_tun);
  f.enable_ipv6 = when_false(a.enable_ipv6);
  if (a.mtu != 1380) f.mtu = a.mtu;
  f.dev_name = when_not_empty(a.dev_name);
  f.enable_exit_node = when_true(a.enable_exit_node);
  f.proxy_forward_by_system = when_true(a.proxy_forward_by_system);
  f.accept_dns = when_true(a.accept_dns);
  if (a.enable_foreign_network_whitelist) {
    auto list = config::trim_unicode(a.foreign_network_whitelist);
    if (!list.empty()) f.relay_network_whitelist = std::string(list);
  }
  return f;
}

CoreDoc core_doc_from_config(const InstanceConfig& c, std::string_view secret) {
  CoreDoc d;
  d.network_identity = {c.network.name, std::string(secret)};
  d.instance_name = c.name;
  d.hostname = config::instance_hostname(c);
  if (c.kind != InstanceKind::Relay) d.ipv4 = c.network.ipv4;
  d.dhcp = c.network.dhcp;
  d.listeners.push_back(listener("tcp", c.listeners.tcp));
  d.listeners.push_back(listener("udp", c.listeners.udp));
  if (c.listeners.wg != 0) d.listeners.push_back(listener("wg", c.listeners.wg));
  // The WebSocket listener has no port of its own: one above tcp, saturating.
  if (c.listeners.ws) d.listeners.push_back(listener("ws", std::uint32_t{c.listeners.tcp} + 1));
  for (const auto& p : c.peers) d.peer.push_back({p.uri});
  for (const auto& n : c.proxy_networks) d.proxy_network.push_back({n.cidr});
  CoreFlags flags = core_flags_from_advanced(c.advanced);
  if (c.kind != InstanceKind::Tun) flags.no_tun = true;
  if (!flags.empty()) d.flags = std::move(flags);
  if (c.kind == InstanceKind::Proxy && c.socks5_port)
    d.socks5_proxy = "socks5://127.0.0.1:" + std::to_string(*c.socks5_port);
  auto key = config::trim_unicode(c.advanced.local_private_key);
  if (c.advanced.secure_mode_enabled || !key.empty())
    d.secure_mode = CoreSecureMode{c.advanced.secure_mode_enabled, std::string(key), {}};
  return d;
}

config::StoreResult<std::string> build_core_doc(const InstanceConfig& c, std::string_view secret,
                                                std::string_view timestamp) {
  QRB_TRY(config::validate_instance_config(c));
  std::string body;
  try {
    body = emit_in_field_order(config::record_to_toml(core_doc_from_config(c, secret)));
  } catch (const std::exception& e) {
    return fail(config::StoreError::toml_serialize(e.what()));
  }
  std::string text = "# generated by Quorbel " + std::string(kAppVersion) + " \xE2\x80\x94 do not edit\n";
  text += "# source : instance.qrb.toml (id: " + header_value(c.id) + ")\n";
  text += "# kernel : " + header_value(c.kernel_version) + "\n";
  text += "# at     : " + header_value(timestamp) + "\n";
  text += "# note   : RPC portal is passed via `-r` on the command line, never here\n\n";
  return text + body;
}

}  // namespace qrb::instance
