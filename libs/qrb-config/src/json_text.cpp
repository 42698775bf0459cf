/*
 * Writes text as a quoted JSON string, copying plain runs whole and escaping the rest. The three
 * functions share one loop, and only the DEL flag changes what it escapes.
 */
#include "qrb/config/json_text.hpp"

namespace qrb::config {

void append_json_string(std::string& out, std::string_view s) { append_quoted_string(out, s, false); }

void append_quoted_string(std::string& out, std::string_view s, bool escape_del) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto plain = [escape_del](unsigned char c) {
    // Bytes from 0x80 up count as plain, so UTF-8 sequences are copied unchanged and not checked
    // here.
    return c >= 0x20 && c != '"' && c != '\\' && !(escape_del && c == 0x7F);
  };
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    // Runs of characters that need no escape go in whole.
    std::size_t run = i;
    while (run < s.size() && plain(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s.data() + i, run - i);
    if (run == s.size()) break;
    auto c = static_cast<unsigned char>(s[run]);
    i = run + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Reached by control characters without a short form, and by DEL when asked, so two hex
        // digits are enough: 0x1F ends in 001f.
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.push_back('"');
}

std::string json_string(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

}  // namespace qrb::config
