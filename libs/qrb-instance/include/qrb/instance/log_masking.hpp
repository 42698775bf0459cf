#pragma once
// Kernel log text on its way out of the backend. The kernel logs its whole configuration when it
// starts, network secret and private key included, so every line shown, sent or packed is masked
// first; the log files themselves stay as the kernel wrote them.
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/instance_config.hpp"

namespace qrb::instance {

// A log line with the values of `network_secret` and `local_private_key` masked, and every one
// of `secrets` wherever it stands.
std::string mask_secrets(std::string_view line, const std::vector<std::string>& secrets);

// What an instance's kernel log may carry in the clear: the network secret, as stored and
// trimmed, and the private key; blank ones are left out.
std::vector<std::string> kernel_log_secrets(const config::InstanceConfig& c, std::string_view network_secret);

}  // namespace qrb::instance
