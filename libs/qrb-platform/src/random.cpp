#include "qrb/platform/random.hpp"

#include <sodium.h>

#include <chrono>
#include <cstdlib>

namespace qrb::platform {

namespace {
void ensure_sodium() {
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
  for (int i = 0; i < 6; ++i) b[static_cast<size_t>(i)] = static_cast<std::uint8_t>(unix_ms >> (8 * (5 - i)));
  b[6] = static_cast<std::uint8_t>(0x70 | (b[6] & 0x0F));
  b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3F));
  return b;
}

std::string uuid_text(const std::array<std::uint8_t, 16>& b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(kHex[b[i] >> 4]);
    s.push_back(kHex[b[i] & 0xF]);
  }
  return s;
}

std::string new_uuid_v7() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return uuid_text(uuid_v7_bytes(ms < 0 ? 0 : static_cast<std::uint64_t>(ms)));
}

}  // namespace qrb::platform
