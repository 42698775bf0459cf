#pragma once
// Lower-case hexadecimal text of bytes (digests, protected secrets, ids, random names).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qrb::platform {

std::string to_hex(std::span<const std::uint8_t> bytes);
inline std::string to_hex(std::string_view bytes) {
  return to_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace qrb::platform
