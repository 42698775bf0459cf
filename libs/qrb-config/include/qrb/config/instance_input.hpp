#pragma once
// What a value typed into a profile must pass beyond the rules of a stored profile: the kernel
// cannot use it otherwise. Checked where values come in (create and update), never when a
// profile is read, so a profile stored before these rules keeps loading and listing.
#include <vector>

#include "qrb/config/instance_config.hpp"

namespace qrb::config {

// Each peer a scheme the kernel dials, a host (a valid IPv4 when it is written as one) and a
// port 1–65535 where the scheme needs one (field `peers[].uri`).
StoreResult<void> validate_peer_uris(const std::vector<PeerEntry>& peers);
// Each proxied subnet an IPv4 network `a.b.c.d/len` (field `proxy_networks[].cidr`).
StoreResult<void> validate_proxy_networks(const std::vector<ProxyNetwork>& networks);
// The MTU, the TUN device name and the private key of a flag set (fields `advanced.mtu`,
// `advanced.dev_name`, `advanced.local_private_key`).
StoreResult<void> validate_advanced_input(const AdvancedFlags& flags);
// The three above, in that order.
StoreResult<void> validate_instance_input(const InstanceConfig& config);

}  // namespace qrb::config
