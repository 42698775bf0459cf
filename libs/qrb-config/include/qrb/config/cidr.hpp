#pragma once
// IPv4 ranges written as `a.b.c.d/len`, used by the network book and the access rules.
#include <array>
#include <cstdint>
#include <string_view>

#include "qrb/config/store_error.hpp"

namespace qrb::config {

struct Ipv4Cidr {
  std::array<std::uint8_t, 4> address{};
  std::uint8_t prefix = 0;

  // The address as a big-endian 32-bit number.
  std::uint32_t address_bits() const;

  friend bool operator==(const Ipv4Cidr&, const Ipv4Cidr&) = default;
};

// The network address and prefix length (0–32) of `text`. Blanks around the address and the
// length are allowed; host bits are not. Errors are InvalidField on `network.cidr`.
StoreResult<Ipv4Cidr> parse_cidr(std::string_view text);

}  // namespace qrb::config
