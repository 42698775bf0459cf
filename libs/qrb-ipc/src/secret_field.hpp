#pragma once
// The network secret as the page hands it in.
#include <cstddef>
#include <optional>
#include <string_view>

#include "qrb/config/api_error.hpp"

namespace qrb::ipc {

// Longer is a paste gone wrong (a file, a log) rather than a secret, and every line of the
// kernel's log that names it would carry it.
inline constexpr std::size_t kNetworkSecretMaxChars = 1024;

// A secret over the bound, as the form's field error; nothing for any other.
std::optional<config::ApiError> network_secret_field_error(std::string_view secret);

}  // namespace qrb::ipc
