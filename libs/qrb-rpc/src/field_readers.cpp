/*
 * Turns loosely typed JSON members into text, numbers, byte counts, lists, route costs and NAT
 * types. The text, number and byte-count readers try their names or member pointers in order and
 * return the first usable value, so a member of the wrong kind falls through to the next. The row
 * variants for text and lists also pass over placeholder cells, blank or "-". Byte counts written
 * as text have their digits checked as a decimal, then scaled in integer arithmetic.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include "qrb/config/text.hpp"
#include "qrb/rpc/decode.hpp"

namespace qrb::rpc {
namespace {

using qrb::config::trim_unicode;

// The pointer leads into `v`, so it is good only while `v` lives unchanged; a non-object and an
// absent name both give null.
const Json* member(const Json& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

// A decimal floating-point text as a whole (a leading "+" allowed).
std::optional<double> parse_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // from_chars takes a minus but no plus, hence the strip above; without this test "+-5" would
    // pass as -5.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double d = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  // Stopping before the end refuses "12abc"; the error code covers text with no number and values
  // out of a double's range.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return d;
}

std::uint64_t clamp_to_u64(double d) {
  if (!(d > 0)) return 0;  // also NaN
  // The literal is 2^64, the first double past the range. Casting it or anything larger would be
  // undefined, so the bound comes before the cast.
  if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

// digits[.digits] × factor, cut toward zero and clamped into u64; computed exactly, so
// "18.40 MB" is 18400000 and not one byte less.
std::uint64_t scaled_decimal(std::string_view number, std::uint64_t factor) {
  __extension__ using Wide = unsigned __int128;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const auto dot = number.find('.');
  std::string_view whole = number.substr(0, dot);
  // Without a dot the fraction must be set empty by hand: npos + 1 wraps to 0 and would take the
  // whole number again.
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : number.substr(dot + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  // The largest u64 has 20 digits, so once leading zeros are gone a longer number is surely above
  // it, and 20 digits cannot overflow `w`.
  if (whole.size() > 20) return kMax;
  Wide w = 0;
  for (char c : whole) w = w * 10 + static_cast<unsigned>(c - '0');
  if (w > kMax) return kMax;
  // Past 18 fraction digits nothing is left of a byte, whatever the unit.
  fraction = fraction.substr(0, 18);
  Wide f = 0, scale = 1;
  for (char c : fraction) {
    f = f * 10 + static_cast<unsigned>(c - '0');
    scale *= 10;
  }
  // "18.40" with factor 1000000 gives w = 18, f = 40, scale = 100: 18000000 + 40000000 / 100 =
  // 18400000. Multiplying before dividing keeps the fraction. With w below 2^64, f below 10^18 and
  // factors up to 2^40, the sum stays within 128 bits.
  const Wide total = w * factor + f * factor / scale;
  return total > kMax ? kMax : static_cast<std::uint64_t>(total);
}

// "relay(2)": a relayed peer with its hop count.
bool is_relay_hops(std::string_view t) {
  constexpr std::string_view kOpen = "relay(";
  // The size test refuses "relay()", which has both ends but no digits between them.
  if (!t.starts_with(kOpen) || !t.ends_with(")") || t.size() == kOpen.size() + 1) return false;
  for (char c : t.substr(kOpen.size(), t.size() - kOpen.size() - 1))
    if (c < '0' || c > '9') return false;
  return true;
}

// With the replace handler, invalid UTF-8 in a string is substituted; the default handler would
// throw.
std::string compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// Counts up to 160 characters, not bytes, and cuts where next_char stopped, so a multi-byte
// character isn't split.
std::string text_head(std::string_view utf8) {
  std::size_t i = 0;
  for (int n = 0; n < 160 && i < utf8.size(); ++n) qrb::config::next_char(utf8, i);
  return std::string(utf8.substr(0, i));
}

bool is_placeholder(const Json& v) {
  if (!v.is_string()) return false;
  const std::string_view t = trim_unicode(v.get_ref<const std::string&>());
  return t.empty() || t == "-";
}

namespace {

// The value of one member, nothing to try the next. In a row, the kernel's placeholders are no
// value either.
std::optional<std::string> text_of(const Json* m, bool row) {
  if (!m || (row && is_placeholder(*m))) return std::nullopt;
  if (m->is_string()) {
    const auto& s = m->get_ref<const std::string&>();
    if (!s.empty()) return s;
  } else if (m->is_number()) {
    // A number becomes its JSON text, 5 giving "5"; booleans, null, arrays and objects give
    // nothing.
    return compact(*m);
  }
  return std::nullopt;
}

std::optional<std::string> text_of(const Json& v, Names names, bool row) {
  for (auto name : names)
    if (auto t = text_of(member(v, name), row)) return t;
  return std::nullopt;
}

std::optional<double> number_of(const Json* m) {
  if (!m) return std::nullopt;
  if (m->is_number()) return m->get<double>();
  if (!m->is_string()) return std::nullopt;
  std::string_view t = trim_unicode(m->get_ref<const std::string&>());
  while (t.size() >= 2 && t.substr(t.size() - 2) == "ms") t.remove_suffix(2);
  // Trimmed a second time because "12.5 ms" without its suffix still ends in a space.
  return parse_decimal(trim_unicode(t));
}

std::optional<std::uint64_t> byte_count_of(const Json* m) {
  if (!m) return std::nullopt;
  // Must come before the integer test, which also holds for unsigned numbers: a value above the
  // int64 maximum would turn negative there and end as 0.
  if (m->is_number_unsigned()) return m->get<std::uint64_t>();
  if (m->is_number_integer()) {
    auto i = m->get<std::int64_t>();
    // A negative count is a value of 0, not a missing one, so the search through further names
    // ends here.
    return i < 0 ? 0 : static_cast<std::uint64_t>(i);
  }
  if (m->is_number_float()) return clamp_to_u64(std::trunc(m->get<double>()));
  if (m->is_string()) return parse_byte_count(m->get_ref<const std::string&>());
  return std::nullopt;
}

std::vector<std::string> list_of(const Json& v, std::string_view first, std::string_view second, bool row) {
  for (auto name : {first, second}) {
    const Json* m = member(v, name);
    if (!m || (row && is_placeholder(*m))) continue;
    if (m->is_array()) {
      std::vector<std::string> out;
      for (const auto& e : *m)
        if (e.is_string() && !(row && is_placeholder(e))) out.push_back(e.get<std::string>());
      // An array settles the search even when nothing in it was kept; `second` is tried only if
      // `first` is absent, a placeholder in a row, an empty string or of another kind.
      return out;
    }
    if (m->is_string() && !m->get_ref<const std::string&>().empty()) {
      std::vector<std::string> out;
      std::string_view rest = m->get_ref<const std::string&>();
      while (true) {
        auto comma = rest.find(',');
        auto piece = trim_unicode(rest.substr(0, comma));
        // Blank pieces vanish, so "a, ,b" gives a and b; a "-" piece is dropped only in rows.
        if (!piece.empty() && !(row && piece == "-")) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      return out;
    }
  }
  return {};
}

}  // namespace

std::optional<std::string> text_field(const Json& v, Names names) { return text_of(v, names, false); }
std::optional<std::string> row_text_field(const Json& row, Names names) { return text_of(row, names, true); }

std::optional<std::string> row_text_field(Members members) {
  for (const Json* m : members)
    if (auto t = text_of(m, true)) return t;
  return std::nullopt;
}

std::optional<double> number_field(const Json& v, Names names) {
  for (auto name : names)
    if (auto d = number_of(member(v, name))) return d;
  return std::nullopt;
}

std::optional<double> number_field(Members members) {
  for (const Json* m : members)
    if (auto d = number_of(m)) return d;
  return std::nullopt;
}

std::optional<std::uint64_t> parse_byte_count(std::string_view text) {
  std::string_view t = trim_unicode(text);
  if (t.empty()) return std::nullopt;
  std::string number, unit;
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t start = i;
    const char32_t c = qrb::config::next_char(t, i);
    if ((c >= U'0' && c <= U'9') || c == U'.') {
      // Digits after the unit has begun are ignored. A minus sign counts as unit text, so "-5"
      // leaves no number and is refused below.
      if (unit.empty()) number.push_back(static_cast<char>(c));
    } else if (!qrb::config::is_unicode_space(c)) {
      unit.append(t.substr(start, i - start));
    }
  }
  // Only a check of form, refusing "1.2.3" or no digits; the double is discarded because
  // scaled_decimal works from the text.
  if (!parse_decimal(number)) return std::nullopt;
  // The kernel prints decimal units ("18.40 MB" is 18 400 000 bytes); only the binary
  // spellings are powers of 1024.
  const std::string u = qrb::config::ascii_lower(unit);
  struct Unit {
    std::string_view name;
    std::uint64_t factor;
  };
  static constexpr Unit kUnits[] = {
      {"", 1},
      {"b", 1},
      {"k", 1000},
      {"kb", 1000},
      {"kib", 1ull << 10},
      {"m", 1000000},
      {"mb", 1000000},
      {"mib", 1ull << 20},
      {"g", 1000000000},
      {"gb", 1000000000},
      {"gib", 1ull << 30},
      {"t", 1000000000000},
      {"tb", 1000000000000},
      {"tib", 1ull << 40},
  };
  // "1.5 KiB" matches "kib": 1024 + 5 * 1024 / 10 = 1536. An unlisted unit such as "MB/s" gives no
  // value.
  for (const auto& entry : kUnits)
    if (u == entry.name) return scaled_decimal(number, entry.factor);
  return std::nullopt;
}

std::optional<std::uint64_t> byte_count_field(const Json& v, Names names) {
  for (auto name : names)
    if (auto n = byte_count_of(member(v, name))) return n;
  return std::nullopt;
}

std::optional<std::uint64_t> byte_count_field(Members members) {
  for (const Json* m : members)
    if (auto n = byte_count_of(m)) return n;
  return std::nullopt;
}

std::vector<std::string> list_field(const Json& v, std::string_view first, std::string_view second) {
  return list_of(v, first, second, false);
}
std::vector<std::string> row_list_field(const Json& row, std::string_view first, std::string_view second) {
  return list_of(row, first, second, true);
}

// Matching ignores case and outer spaces, so " Relay(2) " is a relay, its hop count not kept.
// Unmatched text is stored exactly as received, a non-string as its JSON text.
RouteCost parse_route_cost(const Json& v) {
  if (!v.is_string()) return RouteCost::unknown(compact(v));
  const auto& raw = v.get_ref<const std::string&>();
  const std::string t = qrb::config::ascii_lower(trim_unicode(raw));
  if (t == "local" || t == "self") return RouteCost::local();
  if (t == "p2p" || t == "peer" || t == "direct") return RouteCost::p2p();
  if (t == "relay" || t == "relayed" || is_relay_hops(t)) return RouteCost::relay();
  return RouteCost::unknown(raw);
}

NatType parse_nat_type(std::string_view text) {
  std::string_view t = trim_unicode(text);
  if (t.empty()) return {};
  std::string squeezed;
  for (char c : qrb::config::ascii_lower(t))
    if (c != ' ' && c != '-' && c != '_') squeezed.push_back(c);
  static constexpr std::string_view kNames[] = {
      "unknown",        "openinternet", "nopat",          "fullcone",         "restricted",
      "portrestricted", "symmetric",    "symudpfirewall", "symmetriceasyinc", "symmetriceasydec"};
  // The index is cast straight to NatType::Kind, so the names must stay in the order of its
  // enumerators.
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (squeezed == kNames[i]) return {static_cast<NatType::Kind>(i), {}};
  return {NatType::Kind::other, std::string(t)};
}

}  // namespace qrb::rpc
