#include "qrb/config/json_codec.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "qrb/config/text.hpp"

namespace qrb::config {
namespace {

// A finite non-zero double as its shortest round-trip digits d1 d2 ... and the decimal
// exponent of d1 (value = d1.d2... × 10^exponent).
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

Decimal shortest_decimal(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  Decimal out;
  if (!s.empty() && s.front() == '-') {
    out.negative = true;
    s.remove_prefix(1);
  }
  auto e = s.find('e');
  for (char c : s.substr(0, e))
    if (c != '.') out.digits.push_back(c);
  std::string_view exp = s.substr(e + 1);
  bool exp_negative = !exp.empty() && exp.front() == '-';
  if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), out.exponent);
  if (exp_negative) out.exponent = -out.exponent;
  return out;
}

// Plain notation with at least one digit after the point.
std::string plain_notation(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  const int k = static_cast<int>(d.digits.size());
  if (d.exponent >= 0) {
    const int int_digits = d.exponent + 1;
    if (k <= int_digits) {
      out += d.digits;
      out.append(static_cast<std::size_t>(int_digits - k), '0');
      out += ".0";
    } else {
      out += d.digits.substr(0, static_cast<std::size_t>(int_digits));
      out += '.';
      out += d.digits.substr(static_cast<std::size_t>(int_digits));
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  }
  return out;
}

std::string scientific_notation(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  out += d.digits.front();
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  out += d.exponent < 0 ? "e-" : "e+";
  out += std::to_string(std::abs(d.exponent));
  return out;
}

// The reader's form of a number in error texts: always plain, whole values with ".0".
std::string float_display(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  return plain_notation(shortest_decimal(d));
}

// A text quoted for an error message: quote and backslash escaped, control characters as
// escapes (\n, \u{1b}), everything else as it is.
std::string quoted_for_message(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t c = next_char(s, i);
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (is_control_char(c)) {
          std::string hex;
          for (auto v = static_cast<unsigned>(c); v; v >>= 4) hex.insert(hex.begin(), kHex[v & 0xF]);
          out += "\\u{" + hex + "}";
        } else {
          out.append(s.substr(start, i - start));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string format_json_double(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  Decimal d = shortest_decimal(value);
  return d.exponent >= -5 && d.exponent <= 15 ? plain_notation(d) : scientific_notation(d);
}

std::string dump_json(const JsonValue& value) {
  json_detail::JsonOut out(false);
  out.value(value);
  return std::move(out).take();
}

std::string dump_json_pretty(const JsonValue& value) {
  json_detail::JsonOut out(true);
  out.value(value);
  return std::move(out).take();
}

namespace json_detail {

namespace {
// Each thread keeps the buffer of its last answer for the next one: a long answer (the instance
// list) then costs no fresh memory, which costs more than the writing itself. Up to this size.
constexpr std::size_t kKeptBufferBytes = std::size_t{1} << 20;
thread_local std::string t_kept_buffer;
}  // namespace

JsonOut::JsonOut(bool pretty) : buf_(std::exchange(t_kept_buffer, {})), pretty_(pretty) {}

JsonOut::~JsonOut() {
  if (buf_.size() <= kKeptBufferBytes && buf_.size() > t_kept_buffer.size()) t_kept_buffer = std::move(buf_);
}

void JsonOut::grow(std::size_t n) {
  // Doubling keeps the copies few; the bytes past len_ are scratch.
  buf_.resize(std::max({len_ + n, 2 * buf_.size(), std::size_t{256}}));
}

void JsonOut::escaped(std::string_view text) {
  std::string quoted;
  append_json_string(quoted, text);
  raw(quoted);
}

void JsonOut::newline() {
  put('\n');
  const std::size_t indent = 2 * depth_;
  std::memset(room(indent), ' ', indent);
  len_ += indent;
}

void JsonOut::key(std::string_view key) {
  element();
  string(key);
  put(':');
  if (pretty_) put(' ');
}

void JsonOut::number(double d) { raw(format_json_double(d)); }

void JsonOut::value(const JsonValue& v) {
  using T = JsonValue::value_t;
  switch (v.type()) {
    case T::boolean:
      return boolean(v.get<bool>());
    case T::number_integer:
      return integer(v.get<std::int64_t>());
    case T::number_unsigned:
      return integer(v.get<std::uint64_t>());
    case T::number_float:
      return number(v.get<double>());
    case T::string:
      return string(v.get_ref<const JsonValue::string_t&>());
    case T::array:
      open('[');
      for (const auto& element_value : v) {
        element();
        value(element_value);
      }
      return close(']');
    case T::object:
      open('{');
      for (const auto& [k, member] : v.get_ref<const JsonValue::object_t&>()) {
        key(k);
        value(member);
      }
      return close('}');
    default:  // null, and the binary and discarded kinds no reader of ours produces
      return null();
  }
}

std::string describe(const JsonValue& v) {
  using T = JsonValue::value_t;
  switch (v.type()) {
    case T::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case T::number_float:
      return "floating point `" + float_display(v.get<double>()) + "`";
    case T::string:
      return "string " + quoted_for_message(v.get_ref<const JsonValue::string_t&>());
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::binary:
      return "byte array";
    default:
      return "null";
  }
}

std::string invalid_type(const JsonValue& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + std::string(text) + "`, ";
  auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  switch (names.size()) {
    case 0:
      return out + "there are no variants";
    case 1:
      return out + "expected " + quoted(names[0]);
    case 2:
      return out + "expected " + quoted(names[0]) + " or " + quoted(names[1]);
    default:
      out += "expected one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += quoted(names[i]);
      }
      return out;
  }
}

bool read_variant(const JsonValue& v, std::span<const std::string_view> names, std::size_t text_index,
                  std::size_t& index, std::string* text, std::string& err) {
  auto find = [&](const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) {
        index = i;
        return true;
      }
    err = unknown_variant(name, names);
    return false;
  };
  if (v.is_string()) {
    if (!find(v.get_ref<const JsonValue::string_t&>())) return false;
    if (index == text_index) return err = "invalid type: unit variant, expected newtype variant", false;
    return true;
  }
  if (v.is_object()) {
    if (v.size() != 1) return err = invalid_value("map", "map with a single key"), false;
    auto it = v.begin();
    if (!find(it.key())) return false;
    const JsonValue& inner = it.value();
    if (index == text_index) {
      if (!inner.is_string()) return err = invalid_type(inner, "a string"), false;
      if (text) *text = inner.get_ref<const JsonValue::string_t&>();
      return true;
    }
    if (!inner.is_null()) return err = invalid_type(inner, "unit"), false;
    return true;
  }
  err = invalid_type(v, "string or map");
  return false;
}

}  // namespace json_detail
}  // namespace qrb::config
