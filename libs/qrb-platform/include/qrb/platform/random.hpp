#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qrb::platform {

// Cryptographically strong random bytes (libsodium).
void random_bytes(std::span<std::uint8_t> out);

// A UUID version 7 (time-ordered, random tail) for the given Unix time in milliseconds.
std::array<std::uint8_t, 16> uuid_v7_bytes(std::uint64_t unix_ms);

// Canonical lower-case 8-4-4-4-12 text of a fresh UUID version 7.
std::string new_uuid_v7();
std::string uuid_text(const std::array<std::uint8_t, 16>& bytes);

}  // namespace qrb::platform
