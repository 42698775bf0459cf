#pragma once
// The settings of a new instance and the patch of a stored one, as the interface sends them.
// Readers give shape only: the instance operations trim, drop empty entries and validate.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qrb/config/advanced_flags.hpp"
#include "qrb/config/fields.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/config/instance_sections.hpp"

namespace qrb::ipc {

struct CreateInstanceInput {
  std::string name;
  std::optional<std::string> network_name;
  std::string secret;  // in clear; goes to the secret store, never into a profile
  std::optional<config::InstanceKind> kind;
  std::optional<std::string> ipv4;
  bool dhcp = false;
  std::optional<std::uint16_t> socks5_port;
  std::optional<std::string> kernel_version;
  std::optional<config::ListenersSection> listeners;
  std::vector<std::string> peers;
  std::vector<std::string> proxy_networks;
  std::optional<config::AdvancedFlags> advanced;
};

// Every key may be missing or null and then leaves the stored setting as it is. A present
// `listeners` or `advanced` is a whole record: its own missing keys take their defaults.
struct UpdateInstanceInput {
  std::optional<std::string> name;
  std::optional<std::string> network_name;
  std::optional<config::InstanceKind> kind;
  std::optional<std::string> ipv4;
  std::optional<bool> dhcp;
  std::optional<std::uint16_t> socks5_port;
  std::optional<std::string> kernel_version;
  std::optional<config::ListenersSection> listeners;
  std::optional<std::vector<std::string>> peers;
  std::optional<std::vector<std::string>> proxy_networks;
  std::optional<config::AdvancedFlags> advanced;
  std::optional<std::string> secret;
};

}  // namespace qrb::ipc

QRB_FIELDS(qrb::ipc::CreateInstanceInput, field("name", &qrb::ipc::CreateInstanceInput::name),
           field("networkName", &qrb::ipc::CreateInstanceInput::network_name),
           field("secret", &qrb::ipc::CreateInstanceInput::secret),
           field("kind", &qrb::ipc::CreateInstanceInput::kind),
           field("ipv4", &qrb::ipc::CreateInstanceInput::ipv4),
           field("dhcp", &qrb::ipc::CreateInstanceInput::dhcp, kDefaulted),
           field("socks5Port", &qrb::ipc::CreateInstanceInput::socks5_port),
           field("kernelVersion", &qrb::ipc::CreateInstanceInput::kernel_version),
           field("listeners", &qrb::ipc::CreateInstanceInput::listeners),
           field("peers", &qrb::ipc::CreateInstanceInput::peers, kDefaulted),
           field("proxyNetworks", &qrb::ipc::CreateInstanceInput::proxy_networks, kDefaulted),
           field("advanced", &qrb::ipc::CreateInstanceInput::advanced));

QRB_FIELDS(qrb::ipc::UpdateInstanceInput, field("name", &qrb::ipc::UpdateInstanceInput::name),
           field("networkName", &qrb::ipc::UpdateInstanceInput::network_name),
           field("kind", &qrb::ipc::UpdateInstanceInput::kind),
           field("ipv4", &qrb::ipc::UpdateInstanceInput::ipv4),
           field("dhcp", &qrb::ipc::UpdateInstanceInput::dhcp),
           field("socks5Port", &qrb::ipc::UpdateInstanceInput::socks5_port),
           field("kernelVersion", &qrb::ipc::UpdateInstanceInput::kernel_version),
           field("listeners", &qrb::ipc::UpdateInstanceInput::listeners),
           field("peers", &qrb::ipc::UpdateInstanceInput::peers),
           field("proxyNetworks", &qrb::ipc::UpdateInstanceInput::proxy_networks),
           field("advanced", &qrb::ipc::UpdateInstanceInput::advanced),
           field("secret", &qrb::ipc::UpdateInstanceInput::secret));
