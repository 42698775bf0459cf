#pragma once
// Kernel log text on its way out of the backend. The kernel logs its whole configuration when it
// starts, network secret and private key included, so every line shown, sent or packed is masked
// first; the log files themselves stay as the kernel wrote them.
//
// Masking is a linear scan: any length of text and of secret answers in time linear in both.
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/instance_config.hpp"

namespace qrb::instance {

// A secret of fewer characters is masked only where it stands as a keyed value: masking its
// every occurrence would garble ordinary text and show what the secret is.
inline constexpr std::size_t kShortestSecretSearched = 4;

// Log text (one line or several joined by '\n') with every one of `secrets` masked wherever it
// stands, copies that overlap included, as written or in the escaped forms of TOML, JSON and
// Rust's debug output, also escaped more than once (a TOML line in a debug string). Each line of
// a multi-line secret counts as a secret too, so a tail that begins inside one, or lines that
// lost their CR, show nothing of it. Then the values of `network_secret` and `local_private_key`
// in the forms the kernel prints: the TOML writer's `"…"`, `'…'`, `"""…"""`, `'''…'''`, JSON, and
// `Some("…")`. A multi-line value spans lines, so text is masked whole rather than line by line.
std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets);

// Consecutive lines of one log, oldest first, joined by '\n' and masked whole.
std::string mask_joined_lines(const std::vector<std::string>& lines, const std::vector<std::string>& secrets);

// The same, split into lines again; a masked value that spanned lines comes back as one line.
std::vector<std::string> mask_log_lines(const std::vector<std::string>& lines,
                                        const std::vector<std::string>& secrets);

// What an instance's kernel log may carry in the clear: the network secret, as stored and
// trimmed, and the private key, longest first; blank ones are left out.
std::vector<std::string> kernel_log_secrets(const config::InstanceConfig& c, std::string_view network_secret);

}  // namespace qrb::instance
