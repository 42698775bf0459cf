#pragma once
// Local port tests for the listener defaults and the checks before a start.
#include <cstdint>
#include <optional>

namespace qrb::platform {

// Whether a socket of `type` (SOCK_STREAM or SOCK_DGRAM) binds at `addr` (host byte order) and
// `port` right now; it is closed at once. TCP also listens, with SO_REUSEADDR as Linux servers
// (the kernel's own listeners among them) bind: a port is taken while something is bound to it
// or listens on it, not while its last connections wait in TIME_WAIT. UDP binds plainly, since
// address reuse would let it share a port that is in use.
bool can_bind(int type, std::uint32_t addr, std::uint16_t port);

// True for 0, and when both a TCP listener and a UDP socket can be bound on 0.0.0.0 at the port.
bool port_is_free(std::uint16_t port);

// The first free port of first, first + 1, ... (at most `count` ports, never past 65535).
std::optional<std::uint16_t> find_free_port(std::uint16_t first, std::uint16_t count);

}  // namespace qrb::platform
