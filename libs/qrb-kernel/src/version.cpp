/*
 * Normalizes and compares dotted version numbers, both on top of the same splitter and digit
 * parser. Normalizing is strict and refuses a part it cannot read, while comparing is lenient and
 * counts such a part as 0.
 */
#include "qrb/kernel/version.hpp"

#include <cstdint>
#include <optional>

#include "qrb/config/text.hpp"
#include "qrb/kernel/shown_name.hpp"

namespace qrb::kernel {

namespace {

constexpr std::size_t kMaxVersionBytes = 32;

// Decimal digits only, no sign, within the u64 range.
std::optional<std::uint64_t> parse_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so v never wraps: 18446744073709551615 still passes, and the same
    // number ending in 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    // Empty parts are kept: "1..2" gives "1", "" and "2", which normalizing refuses.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

KernelResult<std::string> normalize_version(std::string_view text) {
  std::string_view trimmed = config::trim_unicode(text);
  auto refuse = [&] { return fail(KernelError::invalid_version(shown_name(trimmed))); };
  if (trimmed.empty() || trimmed.size() > kMaxVersionBytes) return refuse();
  std::vector<std::string> parts;
  for (std::string_view part : split_dots(trimmed)) {
    auto v = parse_digits(part);
    if (!v) return refuse();
    // Printing the parsed number drops leading zeros, so "02.4" ends up as "2.4.0" after padding.
    parts.push_back(std::to_string(*v));
  }
  while (parts.size() < 3) parts.emplace_back("0");
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back('.');
    out += p;
  }
  return out;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  // One leading '+' reads like the standard unsigned parse; anything unreadable is 0.
  auto number = [](std::string_view part) -> std::uint64_t {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    return parse_digits(part).value_or(0);
  };
  auto pa = split_dots(a);
  auto pb = split_dots(b);
  // Parts compare as numbers, so 1.10 is above 1.9; the shorter version is padded with zeros, so
  // "2.4" equals "2.4.0".
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    std::uint64_t x = i < pa.size() ? number(pa[i]) : 0;
    std::uint64_t y = i < pb.size() ? number(pb[i]) : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

}  // namespace qrb::kernel
