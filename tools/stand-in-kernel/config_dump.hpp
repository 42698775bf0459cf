#pragma once
// What the stand-in logs of its configuration, in the forms the real kernel prints it.
#include <string>
#include <string_view>

namespace qrb::standin {

// The configuration text with its network secret as the kernel's TOML writer gives it (basic,
// literal or multi-line string, chosen by the value), followed by the network identity in Rust's
// debug form; text without a network secret comes back unchanged.
std::string kernel_config_dump(std::string_view config_text);

}  // namespace qrb::standin
