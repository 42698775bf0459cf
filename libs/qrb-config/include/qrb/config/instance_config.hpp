#pragma once
// An instance's profile, stored as instances/<id>/instance.qrb.toml.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/advanced_flags.hpp"
#include "qrb/config/fields.hpp"
#include "qrb/config/instance_sections.hpp"
#include "qrb/config/store_error.hpp"

namespace qrb::config {

// The role of the node: a full node with a TUN device, a relay without one, or a node that
// serves the network through a local SOCKS5 port.
enum class InstanceKind { Tun, Relay, Proxy };

// The kernel version a new profile runs.
std::string instance_kernel_version_default();

struct InstanceConfig {
  std::uint32_t schema_version = 1;
  std::string id;  // also the name of the instance folder
  std::string name;
  InstanceKind kind = InstanceKind::Tun;
  std::string kernel_version;
  NetworkSection network;
  ListenersSection listeners;
  std::vector<PeerEntry> peers;
  std::vector<ProxyNetwork> proxy_networks;
  AdvancedFlags advanced;
  std::optional<std::uint16_t> socks5_port;
  RuntimeSection runtime;

  // A fresh profile with a new id; the caller fills the network section before storing it.
  static InstanceConfig create(std::string name);

  friend bool operator==(const InstanceConfig&, const InstanceConfig&) = default;
};

// The rules every stored or started profile passes; the first failure is returned.
StoreResult<void> validate_instance_config(const InstanceConfig& config);
// The name rule alone (field path `name`).
StoreResult<void> validate_instance_name(std::string_view name);
// The host name given to the kernel: letters and digits of the name, "-" for the rest.
std::string instance_hostname(const InstanceConfig& config);

}  // namespace qrb::config

QRB_ENUM_NAMES(qrb::config::InstanceKind, "tun", "relay", "proxy");

// The five identity keys are required; the rest may be missing, and what equals its
// default (empty lists, default flags, no runtime record) is left out of the file.
QRB_FIELDS(qrb::config::InstanceConfig, field("schema_version", &InstanceConfig::schema_version),
           field("id", &InstanceConfig::id), field("name", &InstanceConfig::name),
           field("kind", &InstanceConfig::kind, kDefaulted),
           field("kernel_version", &InstanceConfig::kernel_version),
           field("network", &InstanceConfig::network),
           field("listeners", &InstanceConfig::listeners, kDefaulted),
           field("peers", &InstanceConfig::peers, kOmitEmpty),
           field("proxy_networks", &InstanceConfig::proxy_networks, kOmitEmpty),
           field("advanced", &InstanceConfig::advanced, kOmitDefault),
           field("socks5_port", &InstanceConfig::socks5_port),
           field("runtime", &InstanceConfig::runtime, kOmitDefault));
