#pragma once
// The nested records of an instance profile. They carry no rules of their own: the instance
// validator checks their values, the reader only refuses what it cannot read.
#include <cstdint>
#include <optional>
#include <string>

#include "qrb/config/fields.hpp"

namespace qrb::config {

// The network the instance joins. secret_ref stays text until the secret is needed.
struct NetworkSection {
  std::string name;
  std::string secret_ref;
  // Absent and empty are different values; which one is acceptable depends on the kind.
  std::optional<std::string> ipv4;
  bool dhcp = false;
  friend bool operator==(const NetworkSection&, const NetworkSection&) = default;
};

// Ports the kernel listens on for other nodes; ws is a switch (its port is tcp + 1).
struct ListenersSection {
  std::uint16_t tcp = 11010;
  std::uint16_t udp = 11010;
  std::uint16_t wg = 0;  // 0: no WireGuard listener
  bool ws = false;
  friend bool operator==(const ListenersSection&, const ListenersSection&) = default;
};

struct PeerEntry {
  std::string uri;
  friend bool operator==(const PeerEntry&, const PeerEntry&) = default;
};

struct ProxyNetwork {
  std::string cidr;
  friend bool operator==(const ProxyNetwork&, const ProxyNetwork&) = default;
};

// What the runtime recorded about a running kernel; 0 stands for "none".
struct RuntimeSection {
  std::uint16_t rpc_port = 0;
  std::uint32_t pid = 0;
  friend bool operator==(const RuntimeSection&, const RuntimeSection&) = default;
};

}  // namespace qrb::config

QRB_FIELDS(qrb::config::NetworkSection, field("name", &NetworkSection::name),
           field("secret_ref", &NetworkSection::secret_ref), field("ipv4", &NetworkSection::ipv4),
           field("dhcp", &NetworkSection::dhcp, kDefaulted));

QRB_FIELDS(qrb::config::ListenersSection, field("tcp", &ListenersSection::tcp),
           field("udp", &ListenersSection::udp), field("wg", &ListenersSection::wg, kDefaulted),
           field("ws", &ListenersSection::ws, kDefaulted));

QRB_FIELDS(qrb::config::PeerEntry, field("uri", &PeerEntry::uri));

QRB_FIELDS(qrb::config::ProxyNetwork, field("cidr", &ProxyNetwork::cidr));

QRB_FIELDS(qrb::config::RuntimeSection, field("rpc_port", &RuntimeSection::rpc_port, kOmitDefault),
           field("pid", &RuntimeSection::pid, kOmitDefault));
