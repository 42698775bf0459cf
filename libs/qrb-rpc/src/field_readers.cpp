#include <charconv>
#include <cmath>
#include <limits>

#include "qrb/config/text.hpp"
#include "qrb/rpc/decode.hpp"

namespace qrb::rpc {
namespace {

using qrb::config::trim_unicode;

const Json* member(const Json& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A decimal floating-point text as a whole (a leading "+" allowed).
std::optional<double> parse_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double d = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return d;
}

std::uint64_t clamp_to_u64(double d) {
  if (!(d > 0)) return 0;  // also NaN
  if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

std::string compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string text_head(std::string_view utf8) {
  std::size_t i = 0;
  for (int n = 0; n < 160 && i < utf8.size(); ++n) qrb::config::next_char(utf8, i);
  return std::string(utf8.substr(0, i));
}

std::optional<std::string> text_field(const Json& v, Names names) {
  for (auto name : names) {
    const Json* m = member(v, name);
    if (!m) continue;
    if (m->is_string()) {
      const auto& s = m->get_ref<const std::string&>();
      if (!s.empty()) return s;
    } else if (m->is_number()) {
      return compact(*m);
    }
  }
  return std::nullopt;
}

std::optional<double> number_field(const Json& v, Names names) {
  for (auto name : names) {
    const Json* m = member(v, name);
    if (!m) continue;
    if (m->is_number()) return m->get<double>();
    if (!m->is_string()) continue;
    std::string_view t = trim_unicode(m->get_ref<const std::string&>());
    while (t.size() >= 2 && t.substr(t.size() - 2) == "ms") t.remove_suffix(2);
    if (auto d = parse_decimal(trim_unicode(t))) return d;
  }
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
      if (unit.empty()) number.push_back(static_cast<char>(c));
    } else if (!qrb::config::is_unicode_space(c)) {
      unit.append(t.substr(start, i - start));
    }
  }
  auto value = parse_decimal(number);
  if (!value) return std::nullopt;
  const std::string u = ascii_lower(unit);
  double factor = 0;
  if (u.empty() || u == "b")
    factor = 1;
  else if (u == "k" || u == "kb" || u == "kib")
    factor = 1024.0;
  else if (u == "m" || u == "mb" || u == "mib")
    factor = 1048576.0;
  else if (u == "g" || u == "gb" || u == "gib")
    factor = 1073741824.0;
  else if (u == "t" || u == "tb" || u == "tib")
    factor = 1099511627776.0;
  else
    return std::nullopt;
  return clamp_to_u64(*value * factor);
}

std::optional<std::uint64_t> byte_count_field(const Json& v, Names names) {
  for (auto name : names) {
    const Json* m = member(v, name);
    if (!m) continue;
    if (m->is_number_unsigned()) return m->get<std::uint64_t>();
    if (m->is_number_integer()) {
      auto i = m->get<std::int64_t>();
      return i < 0 ? 0 : static_cast<std::uint64_t>(i);
    }
    if (m->is_number_float()) return clamp_to_u64(std::trunc(m->get<double>()));
    if (m->is_string())
      if (auto n = parse_byte_count(m->get_ref<const std::string&>())) return n;
  }
  return std::nullopt;
}

std::vector<std::string> list_field(const Json& v, std::string_view first, std::string_view second) {
  for (auto name : {first, second}) {
    const Json* m = member(v, name);
    if (!m) continue;
    if (m->is_array()) {
      std::vector<std::string> out;
      for (const auto& e : *m)
        if (e.is_string()) out.push_back(e.get<std::string>());
      return out;
    }
    if (m->is_string() && !m->get_ref<const std::string&>().empty()) {
      std::vector<std::string> out;
      std::string_view rest = m->get_ref<const std::string&>();
      while (true) {
        auto comma = rest.find(',');
        auto piece = trim_unicode(rest.substr(0, comma));
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      return out;
    }
  }
  return {};
}

RouteCost parse_route_cost(const Json& v) {
  if (!v.is_string()) return RouteCost::unknown(compact(v));
  const auto& raw = v.get_ref<const std::string&>();
  const std::string t = ascii_lower(trim_unicode(raw));
  if (t == "local" || t == "self") return RouteCost::local();
  if (t == "p2p" || t == "peer" || t == "direct") return RouteCost::p2p();
  if (t == "relay" || t == "relayed") return RouteCost::relay();
  return RouteCost::unknown(raw);
}

NatType parse_nat_type(std::string_view text) {
  std::string_view t = trim_unicode(text);
  if (t.empty()) return {};
  std::string squeezed;
  for (char c : ascii_lower(t))
    if (c != ' ' && c != '-' && c != '_') squeezed.push_back(c);
  static constexpr std::string_view kNames[] = {
      "unknown",        "openinternet", "nopat",          "fullcone",         "restricted",
      "portrestricted", "symmetric",    "symudpfirewall", "symmetriceasyinc", "symmetriceasydec"};
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (squeezed == kNames[i]) return {static_cast<NatType::Kind>(i), {}};
  return {NatType::Kind::other, std::string(t)};
}

}  // namespace qrb::rpc
