#pragma once
// Local port tests for the listener defaults and the checks before a start.
#include <cstdint>
#include <optional>

namespace qrb::platform {

// True for 0, and when both a TCP listener and a UDP socket can be bound on 0.0.0.0 at the port.
bool port_is_free(std::uint16_t port);

// The first free port of first, first + 1, ... (at most `count` ports, never past 65535).
std::optional<std::uint16_t> find_free_port(std::uint16_t first, std::uint16_t count);

}  // namespace qrb::platform
