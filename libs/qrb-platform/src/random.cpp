/*
 * Supplies random bytes from libsodium and builds version 7 UUIDs from them. A new id starts as 16
 * random bytes, is then partly overwritten with the time and the fixed bits, and is last written
 * as text.
 */
#include "qrb/platform/random.hpp"

#include <sodium.h>

#include <chrono>
#include <cstdlib>

#include "qrb/platform/hex.hpp"

namespace qrb::platform {

namespace {
void ensure_sodium() {
  // The static runs the initialisation once, even with several threads; sodium_init gives 1 when
  // it was already done, hence >= 0.
  static const bool ready = [] { return sodium_init() >= 0; }();
  if (!ready) std::abort();  // no safe randomness: nothing secret may be made
}
}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
  ensure_sodium();
  randombytes_buf(out.data(), out.size());
}

std::array<std::uint8_t, 16> uuid_v7_bytes(std::uint64_t unix_ms) {
  std::array<std::uint8_t, 16> b{};
  random_bytes(b);
  // Highest byte first, with shifts from 40 down to 0, so ids sort by millisecond.
  for (int i = 0; i < 6; ++i) b[static_cast<size_t>(i)] = static_cast<std::uint8_t>(unix_ms >> (8 * (5 - i)));
  // Version 7 in the high half: 0xAB becomes 0x7B.
  b[6] = static_cast<std::uint8_t>(0x70 | (b[6] & 0x0F));
  // The variant in the top two bits: 0xFF becomes 0xBF.
  b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3F));
  return b;
}

std::string uuid_text(const std::array<std::uint8_t, 16>& b) {
  std::string hex = to_hex(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string new_uuid_v7() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 counts as 0 instead of wrapping to a huge time.
  return uuid_text(uuid_v7_bytes(ms < 0 ? 0 : static_cast<std::uint64_t>(ms)));
}

}  // namespace qrb::platform
