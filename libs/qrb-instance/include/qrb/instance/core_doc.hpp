#pragma once
// The kernel configuration file core.toml, built afresh from the profile at every start.
// Optional members are written only when their rule says so; absent means "left out".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/advanced_flags.hpp"
#include "qrb/config/fields.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/config/store_error.hpp"

namespace qrb::instance {

struct CoreNetworkIdentity {
  std::string network_name;
  std::string network_secret;
};

struct CorePeer {
  std::string uri;
};

struct CoreProxy {
  std::string cidr;
};

struct CoreSecureMode {
  bool enabled = false;
  std::string local_private_key;  // trimmed; left out when empty
  std::string local_public_key;   // never filled, so never written
};

// The [flags] table: one member per tuning flag, present only when its writing rule holds.
struct CoreFlags {
  std::optional<bool> latency_first;
  std::optional<bool> private_mode;
  std::optional<bool> enable_encryption;
  std::optional<std::string> encryption_algorithm;
  std::optional<bool> enable_kcp_proxy;
  std::optional<bool> disable_kcp_input;
  std::optional<bool> enable_quic_proxy;
  std::optional<bool> disable_quic_input;
  std::optional<bool> disable_relay_kcp;
  std::optional<bool> disable_relay_quic;
  std::optional<bool> enable_relay_foreign_network_kcp;
  std::optional<bool> enable_relay_foreign_network_quic;
  std::optional<std::string> default_protocol;
  std::optional<bool> p2p_only;
  std::optional<bool> disable_p2p;
  std::optional<bool> need_p2p;
  std::optional<bool> lazy_p2p;
  std::optional<bool> disable_udp_hole_punching;
  std::optional<bool> disable_tcp_hole_punching;
  std::optional<bool> disable_upnp;
  std::optional<bool> disable_sym_hole_punching;
  std::optional<bool> relay_all_peer_rpc;
  std::optional<bool> bind_device;
  std::optional<bool> multi_thread;
  std::optional<bool> use_smoltcp;
  std::optional<bool> no_tun;
  std::optional<bool> enable_ipv6;
  std::optional<std::uint16_t> mtu;
  std::optional<std::string> dev_name;
  std::optional<bool> enable_exit_node;
  std::optional<bool> proxy_forward_by_system;
  std::optional<bool> accept_dns;
  std::optional<std::string> relay_network_whitelist;

  bool empty() const;
};

struct CoreDoc {
  CoreNetworkIdentity network_identity;
  std::string instance_name;
  std::string hostname;
  std::optional<std::string> ipv4;
  bool dhcp = false;
  std::vector<std::string> listeners;
  std::vector<CorePeer> peer;
  std::vector<CoreProxy> proxy_network;
  // The kernel reads a URL here. Loopback only: its SOCKS5 server asks no login, so it must not
  // open the virtual network to the whole LAN.
  std::optional<std::string> socks5_proxy;
  std::optional<CoreFlags> flags;
  std::optional<CoreSecureMode> secure_mode;
};

CoreFlags core_flags_from_advanced(const config::AdvancedFlags& advanced);
CoreDoc core_doc_from_config(const config::InstanceConfig& config, std::string_view secret);

// The whole file: the generated header, then the TOML body. Validates the profile first.
// Shaped to plug into ConfigStore::write_core_config.
config::StoreResult<std::string> build_core_doc(const config::InstanceConfig& config, std::string_view secret,
                                                std::string_view timestamp);

}  // namespace qrb::instance

QRB_FIELDS(qrb::instance::CoreNetworkIdentity,
           field("network_name", &qrb::instance::CoreNetworkIdentity::network_name),
           field("network_secret", &qrb::instance::CoreNetworkIdentity::network_secret));
QRB_FIELDS(qrb::instance::CorePeer, field("uri", &qrb::instance::CorePeer::uri));
QRB_FIELDS(qrb::instance::CoreProxy, field("cidr", &qrb::instance::CoreProxy::cidr));
QRB_FIELDS(qrb::instance::CoreSecureMode, field("enabled", &qrb::instance::CoreSecureMode::enabled),
           field("local_private_key", &qrb::instance::CoreSecureMode::local_private_key, kOmitEmpty),
           field("local_public_key", &qrb::instance::CoreSecureMode::local_public_key, kOmitEmpty));
QRB_FIELDS(
    qrb::instance::CoreFlags, field("latency_first", &qrb::instance::CoreFlags::latency_first),
    field("private_mode", &qrb::instance::CoreFlags::private_mode),
    field("enable_encryption", &qrb::instance::CoreFlags::enable_encryption),
    field("encryption_algorithm", &qrb::instance::CoreFlags::encryption_algorithm),
    field("enable_kcp_proxy", &qrb::instance::CoreFlags::enable_kcp_proxy),
    field("disable_kcp_input", &qrb::instance::CoreFlags::disable_kcp_input),
    field("enable_quic_proxy", &qrb::instance::CoreFlags::enable_quic_proxy),
    field("disable_quic_input", &qrb::instance::CoreFlags::disable_quic_input),
    field("disable_relay_kcp", &qrb::instance::CoreFlags::disable_relay_kcp),
    field("disable_relay_quic", &qrb::instance::CoreFlags::disable_relay_quic),
    field("enable_relay_foreign_network_kcp", &qrb::instance::CoreFlags::enable_relay_foreign_network_kcp),
    field("enable_relay_foreign_network_quic", &qrb::instance::CoreFlags::enable_relay_foreign_network_quic),
    field("default_protocol", &qrb::instance::CoreFlags::default_protocol),
    field("p2p_only", &qrb::instance::CoreFlags::p2p_only),
    field("disable_p2p", &qrb::instance::CoreFlags::disable_p2p),
    field("need_p2p", &qrb::instance::CoreFlags::need_p2p),
    field("lazy_p2p", &qrb::instance::CoreFlags::lazy_p2p),
    field("disable_udp_hole_punching", &qrb::instance::CoreFlags::disable_udp_hole_punching),
    field("disable_tcp_hole_punching", &qrb::instance::CoreFlags::disable_tcp_hole_punching),
    field("disable_upnp", &qrb::instance::CoreFlags::disable_upnp),
    field("disable_sym_hole_punching", &qrb::instance::CoreFlags::disable_sym_hole_punching),
    field("relay_all_peer_rpc", &qrb::instance::CoreFlags::relay_all_peer_rpc),
    field("bind_device", &qrb::instance::CoreFlags::bind_device),
    field("multi_thread", &qrb::instance::CoreFlags::multi_thread),
    field("use_smoltcp", &qrb::instance::CoreFlags::use_smoltcp),
    field("no_tun", &qrb::instance::CoreFlags::no_tun),
    field("enable_ipv6", &qrb::instance::CoreFlags::enable_ipv6),
    field("mtu", &qrb::instance::CoreFlags::mtu), field("dev_name", &qrb::instance::CoreFlags::dev_name),
    field("enable_exit_node", &qrb::instance::CoreFlags::enable_exit_node),
    field("proxy_forward_by_system", &qrb::instance::CoreFlags::proxy_forward_by_system),
    field("accept_dns", &qrb::instance::CoreFlags::accept_dns),
    field("relay_network_whitelist", &qrb::instance::CoreFlags::relay_network_whitelist));
QRB_FIELDS(qrb::instance::CoreDoc, field("network_identity", &qrb::instance::CoreDoc::network_identity),
           field("instance_name", &qrb::instance::CoreDoc::instance_name),
           field("hostname", &qrb::instance::CoreDoc::hostname), field("ipv4", &qrb::instance::CoreDoc::ipv4),
           field("dhcp", &qrb::instance::CoreDoc::dhcp),
           field("listeners", &qrb::instance::CoreDoc::listeners),
           field("peer", &qrb::instance::CoreDoc::peer, kOmitEmpty),
           field("proxy_network", &qrb::instance::CoreDoc::proxy_network, kOmitEmpty),
           field("socks5_proxy", &qrb::instance::CoreDoc::socks5_proxy),
           field("flags", &qrb::instance::CoreDoc::flags),
           field("secure_mode", &qrb::instance::CoreDoc::secure_mode));
