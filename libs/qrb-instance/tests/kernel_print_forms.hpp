#pragma once
// A string as the kernel prints it: its TOML writer, Rust's debug form and its JSON writer, for
// the masking tests.
#include <cstdio>
#include <string>
#include <string_view>

namespace qrb::instance::print_forms {

inline bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The character of UTF-8 text `s` starting at `i`, and where the next one starts.
inline char32_t code_point_at(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
  for (int k = 1; k < length && i + k < s.size(); ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<std::size_t>(length);
  return c;
}

// A basic string's body as the kernel's TOML writer escapes it; in a multi-line one line breaks
// stay as they are.
inline std::string toml_escaped(std::string_view s, bool multiline) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += multiline ? "\n" : "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (is_control(c)) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

// Rust's debug form of a string, as in `Some("…")`; with `unicode_escapes` every non-ASCII
// character as `\u{…}`, as Rust writes those it does not count printable.
inline std::string debug_escaped(std::string_view s, bool unicode_escapes = false) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t from = i;
      const char32_t cp = code_point_at(s, i);
      if (unicode_escapes) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
        out += buf;
      } else {
        out.append(s.substr(from, i - from));
      }
      continue;
    }
    ++i;
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (is_control(c)) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

// A JSON string's body; with `ascii_only` every non-ASCII character as `\uXXXX`, in surrogate
// pairs beyond the first plane.
inline std::string json_escaped(std::string_view s, bool ascii_only) {
  std::string out;
  auto put_u = [&](unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", v);
    out += buf;
  };
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t from = i;
      const char32_t cp = code_point_at(s, i);
      if (!ascii_only) {
        out.append(s.substr(from, i - from));
      } else if (cp < 0x10000) {
        put_u(static_cast<unsigned>(cp));
      } else {
        put_u(0xD800 + ((static_cast<unsigned>(cp) - 0x10000) >> 10));
        put_u(0xDC00 + ((static_cast<unsigned>(cp) - 0x10000) & 0x3FF));
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          put_u(static_cast<unsigned char>(c));
        else
          out.push_back(c);
    }
  }
  return out;
}

// Literal strings hold no escapes: only a tab of the control characters, line breaks only in
// the multi-line form, and no run of the closing quotes.
inline bool literal_can_hold(std::string_view s, bool multiline, bool triple) {
  for (char c : s)
    if ((is_control(c) && c != '\t' && !(multiline && c == '\n')) || (!triple && c == '\'')) return false;
  return !triple || (s.find("'''") == std::string_view::npos && !s.ends_with('\''));
}

}  // namespace qrb::instance::print_forms
