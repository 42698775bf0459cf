#include "escaped_text.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "qrb/platform/utf8.hpp"

namespace qrb::instance {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly n hex digits at `at`.
bool read_hex(std::string_view s, std::size_t at, std::size_t n, std::uint32_t& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    const int d = hex_digit(s[i]);
    if (d < 0) return false;
    out = out * 16 + static_cast<std::uint32_t>(d);
  }
  return true;
}

bool is_scalar(std::uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// The \u escapes at `at` (the backslash): \u{X…}, \uXXXX or a JSON surrogate pair.
bool read_u_escape(std::string_view s, std::size_t at, std::uint32_t& cp, std::size_t& len) {
  if (at + 2 < s.size() && s[at + 2] == '{') {
    std::size_t i = at + 3;
    cp = 0;
    for (; i < s.size() && i < at + 9 && hex_digit(s[i]) >= 0; ++i)
      cp = cp * 16 + static_cast<std::uint32_t>(hex_digit(s[i]));
    if (i == at + 3 || i >= s.size() || s[i] != '}') return false;
    len = i + 1 - at;
    return is_scalar(cp);
  }
  if (!read_hex(s, at + 2, 4, cp)) return false;
  len = 6;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t low = 0;
    if (at + 7 >= s.size() || s[at + 6] != '\\' || s[at + 7] != 'u' || !read_hex(s, at + 8, 4, low) ||
        low < 0xDC00 || low > 0xDFFF)
      return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    len = 12;
    return true;
  }
  return is_scalar(cp);
}

// The escape at `at` (a backslash followed by at least one byte).
bool read_escape(std::string_view s, std::size_t at, std::uint32_t& cp, std::size_t& len) {
  len = 2;
  switch (s[at + 1]) {
    case '\\':
    case '"':
    case '\'':
    case '/':
      cp = static_cast<unsigned char>(s[at + 1]);
      return true;
    case 'n':
      cp = '\n';
      return true;
    case 't':
      cp = '\t';
      return true;
    case 'r':
      cp = '\r';
      return true;
    case 'b':
      cp = '\b';
      return true;
    case 'f':
      cp = '\f';
      return true;
    case 'e':
      cp = 0x1B;
      return true;
    case '0':
      cp = 0;
      return true;
    case 'u':
      return read_u_escape(s, at, cp, len);
    case 'U':
      len = 10;
      return read_hex(s, at + 2, 8, cp) && is_scalar(cp);
    default:
      return false;
  }
}

}  // namespace

UnescapedText unescaped(std::string_view source) {
  UnescapedText out;
  out.text.reserve(source.size());
  out.from.reserve(source.size() + 1);
  std::string bytes;
  for (std::size_t i = 0; i < source.size();) {
    // Runs without a backslash are copied whole.
    const std::size_t run_end = std::min(source.find('\\', i), source.size());
    out.text.append(source.substr(i, run_end - i));
    const std::size_t filled = out.from.size();
    out.from.resize(filled + (run_end - i));
    std::iota(out.from.begin() + static_cast<std::ptrdiff_t>(filled), out.from.end(), i);
    i = run_end;
    if (i == source.size()) break;
    std::uint32_t cp = 0;
    std::size_t len = 0;
    if (i + 1 == source.size() || !read_escape(source, i, cp, len)) {
      out.text.push_back('\\');
      out.from.push_back(i);
      ++i;
      continue;
    }
    if (cp < 0x80) {
      out.text.push_back(static_cast<char>(cp));
      out.from.push_back(i);
    } else {
      bytes.clear();
      platform::append_utf8(bytes, static_cast<char32_t>(cp));
      out.text.append(bytes);
      out.from.insert(out.from.end(), bytes.size(), i);
    }
    i += len;
  }
  out.from.push_back(source.size());
  return out;
}

std::optional<UnescapedText> unescaped_again(const UnescapedText& view) {
  if (view.text.find('\\') == std::string::npos) return std::nullopt;
  UnescapedText out = unescaped(view.text);
  for (std::size_t& f : out.from) f = view.from[f];
  return out;
}

std::optional<UnescapedText> unescaped(std::string_view source, int levels) {
  if (levels < 1 || source.find('\\') == std::string_view::npos) return std::nullopt;
  std::optional<UnescapedText> out = unescaped(source);
  for (int level = 2; out && level <= levels; ++level) out = unescaped_again(*out);
  return out;
}

}  // namespace qrb::instance
