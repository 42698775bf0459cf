#include "qrb/config/cidr.hpp"

#include <optional>
#include <string>

#include "qrb/config/text.hpp"

namespace qrb::config {

namespace {

StoreError cidr_error(std::string message) {
  return StoreError::invalid_field("network.cidr", std::move(message));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exactly four decimal parts of 0–255; no leading zeros, no signs, nothing else.
std::optional<std::array<std::uint8_t, 4>> parse_dotted_quad(std::string_view s) {
  std::array<std::uint8_t, 4> out{};
  std::size_t pos = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= s.size() || s[pos] != '.') return std::nullopt;
      ++pos;
    }
    std::size_t start = pos;
    unsigned value = 0;
    while (pos < s.size() && is_digit(s[pos]) && pos - start < 3)
      value = value * 10 + unsigned(s[pos++] - '0');
    std::size_t digits = pos - start;
    if (digits == 0 || value > 255 || (digits > 1 && s[start] == '0')) return std::nullopt;
    out[part] = static_cast<std::uint8_t>(value);
  }
  if (pos != s.size()) return std::nullopt;
  return out;
}

// One or more digits after an optional `+`, leading zeros allowed, at most 32.
std::optional<std::uint8_t> parse_prefix(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + unsigned(c - '0');
    if (value > 32) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::uint32_t Ipv4Cidr::address_bits() const {
  return std::uint32_t(address[0]) << 24 | std::uint32_t(address[1]) << 16 | std::uint32_t(address[2]) << 8 |
         std::uint32_t(address[3]);
}

StoreResult<Ipv4Cidr> parse_cidr(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return fail(cidr_error("expected `a.b.c.d/len`, missing `/`"));
  std::string_view addr_text = trim_unicode(text.substr(0, slash));
  auto address = parse_dotted_quad(addr_text);
  if (!address) return fail(cidr_error("`" + std::string(addr_text) + "` is not an IPv4 address"));
  auto prefix = parse_prefix(trim_unicode(text.substr(slash + 1)));
  if (!prefix) return fail(cidr_error("prefix length must be 0..=32"));
  Ipv4Cidr cidr{*address, *prefix};
  std::uint32_t host_mask = *prefix == 0 ? 0xFFFFFFFFu : (std::uint32_t{1} << (32 - *prefix)) - 1;
  if (cidr.address_bits() & host_mask)
    return fail(
        cidr_error("`" + std::string(text) + "` has host bits set (did you mean a network address?)"));
  return cidr;
}

}  // namespace qrb::config
