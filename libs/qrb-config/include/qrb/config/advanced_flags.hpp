/*
 * A plain value record whose member initialisers, its comparison and the key table at the end work
 * as one unit. A read starts from the initialised values and replaces those whose keys are in the
 * profile; a write goes through the same table. The comparison decides whether the profile carries
 * the table at all, so a changed initialiser also changes what an already stored profile without
 * that table means. A new flag therefore needs both a member with an initialiser and an entry in
 * the table.
 */
#pragma once
// An instance's kernel tuning flags. The store gives them no meaning: it supplies the
// defaults, tells whether a record still equals them, and reads and writes it.
#include <cstdint>
#include <string>

#include "qrb/config/fields.hpp"

namespace qrb::config {

// An aggregate with long runs of bools: filled by position, it would still compile after two of
// them were swapped, with the values landing on the wrong flags. The file format does not depend
// on this order, because the table pairs each key with its member by name.
struct AdvancedFlags {
  bool latency_first = false;
  bool private_mode = true;
  bool enable_encryption = true;
  // Compared as exact text, so "AES-GCM" counts as a change from the default.
  std::string encryption_algorithm = "aes-gcm";
  bool enable_kcp_proxy = false;
  bool disable_kcp_input = false;
  bool enable_quic_proxy = false;
  bool disable_quic_input = false;
  bool disable_relay_kcp = false;
  bool disable_relay_quic = false;
  bool enable_relay_foreign_network_kcp = false;
  bool enable_relay_foreign_network_quic = false;
  std::string default_protocol = "tcp";
  // The type does not tie the p2p switches to each other: p2p_only and disable_p2p can both be
  // true in one record.
  bool p2p_only = false;
  bool disable_p2p = false;
  bool need_p2p = false;
  bool lazy_p2p = false;
  bool disable_udp_hole_punching = false;
  bool disable_tcp_hole_punching = false;
  bool disable_upnp = false;
  bool disable_sym_hole_punching = false;
  bool relay_all_peer_rpc = false;
  bool bind_device = true;
  bool multi_thread = true;
  bool use_smoltcp = false;
  bool no_tun = false;
  bool enable_ipv6 = true;
  // Sixteen bits wide, so the member itself holds at most 65535.
  std::uint16_t mtu = 1380;
  std::string dev_name;
  bool enable_exit_node = false;
  bool proxy_forward_by_system = false;
  bool accept_dns = false;
  // Separate from the list below: turning this off leaves the text in place, and a non-empty list
  // alone makes the record differ from the defaults.
  bool enable_foreign_network_whitelist = false;
  std::string foreign_network_whitelist;
  bool secure_mode_enabled = false;
  std::string local_private_key;

  // The one source of the defaults: new profiles, every reader and is_default use it.
  static AdvancedFlags defaults() { return AdvancedFlags{}; }
  // One differing member is enough: with mtu at 1400 and all else untouched this is false, and the
  // profile then spells out every key, not just mtu.
  bool is_default() const { return *this == defaults(); }

  // Being defaulted, it takes in a new member by itself, so is_default needs no edit when a flag
  // is added.
  friend bool operator==(const AdvancedFlags&, const AdvancedFlags&) = default;
};

}  // namespace qrb::config

// Every key may be missing and takes its default; the profile leaves out the whole table
// while it equals the defaults, so a file holds either all keys or none.
QRB_FIELDS(
    qrb::config::AdvancedFlags, field("latency_first", &AdvancedFlags::latency_first, kDefaulted),
    field("private_mode", &AdvancedFlags::private_mode, kDefaulted),
    field("enable_encryption", &AdvancedFlags::enable_encryption, kDefaulted),
    field("encryption_algorithm", &AdvancedFlags::encryption_algorithm, kDefaulted),
    field("enable_kcp_proxy", &AdvancedFlags::enable_kcp_proxy, kDefaulted),
    field("disable_kcp_input", &AdvancedFlags::disable_kcp_input, kDefaulted),
    field("enable_quic_proxy", &AdvancedFlags::enable_quic_proxy, kDefaulted),
    field("disable_quic_input", &AdvancedFlags::disable_quic_input, kDefaulted),
    field("disable_relay_kcp", &AdvancedFlags::disable_relay_kcp, kDefaulted),
    field("disable_relay_quic", &AdvancedFlags::disable_relay_quic, kDefaulted),
    field("enable_relay_foreign_network_kcp", &AdvancedFlags::enable_relay_foreign_network_kcp, kDefaulted),
    field("enable_relay_foreign_network_quic", &AdvancedFlags::enable_relay_foreign_network_quic, kDefaulted),
    field("default_protocol", &AdvancedFlags::default_protocol, kDefaulted),
    field("p2p_only", &AdvancedFlags::p2p_only, kDefaulted),
    field("disable_p2p", &AdvancedFlags::disable_p2p, kDefaulted),
    field("need_p2p", &AdvancedFlags::need_p2p, kDefaulted),
    field("lazy_p2p", &AdvancedFlags::lazy_p2p, kDefaulted),
    field("disable_udp_hole_punching", &AdvancedFlags::disable_udp_hole_punching, kDefaulted),
    field("disable_tcp_hole_punching", &AdvancedFlags::disable_tcp_hole_punching, kDefaulted),
    field("disable_upnp", &AdvancedFlags::disable_upnp, kDefaulted),
    field("disable_sym_hole_punching", &AdvancedFlags::disable_sym_hole_punching, kDefaulted),
    field("relay_all_peer_rpc", &AdvancedFlags::relay_all_peer_rpc, kDefaulted),
    field("bind_device", &AdvancedFlags::bind_device, kDefaulted),
    field("multi_thread", &AdvancedFlags::multi_thread, kDefaulted),
    field("use_smoltcp", &AdvancedFlags::use_smoltcp, kDefaulted),
    field("no_tun", &AdvancedFlags::no_tun, kDefaulted),
    field("enable_ipv6", &AdvancedFlags::enable_ipv6, kDefaulted),
    field("mtu", &AdvancedFlags::mtu, kDefaulted), field("dev_name", &AdvancedFlags::dev_name, kDefaulted),
    field("enable_exit_node", &AdvancedFlags::enable_exit_node, kDefaulted),
    field("proxy_forward_by_system", &AdvancedFlags::proxy_forward_by_system, kDefaulted),
    field("accept_dns", &AdvancedFlags::accept_dns, kDefaulted),
    field("enable_foreign_network_whitelist", &AdvancedFlags::enable_foreign_network_whitelist, kDefaulted),
    field("foreign_network_whitelist", &AdvancedFlags::foreign_network_whitelist, kDefaulted),
    field("secure_mode_enabled", &AdvancedFlags::secure_mode_enabled, kDefaulted),
    field("local_private_key", &AdvancedFlags::local_private_key,
          FieldOpts{.required = false, .pretty_blank = true}));
