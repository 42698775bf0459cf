/*
 * Rewrites configuration text for logging: it parses the text to get the decoded network secret,
 * then walks the original line by line and swaps in a freshly encoded secret line. A second
 * encoder adds the network name and secret in debug form at the end. Both encoders start from the
 * decoded value, so one secret can appear in two spellings.
 */
#include "config_dump.hpp"

#include <toml++/toml.h>

#include <cstdio>

namespace qrb::standin {
namespace {

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
// count as control characters.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The kernel's TOML writer: a literal string when the value holds a backslash and can be one,
// multi-line when it holds a line break, else a basic string with escapes.
std::string toml_string(std::string_view v) {
  bool multiline = false, backslash = false, literal = true;
  int quotes = 0;
  for (char c : v) {
    // Length of the current run of single quotes; three in a row would close a multi-line literal
    // early.
    quotes = c == '\'' ? quotes + 1 : 0;
    if (quotes >= 3) literal = false;
    if (c == '\\') backslash = true;
    if (c == '\n') multiline = true;
    if (is_control(c) && c != '\t' && c != '\n') literal = false;
  }
  // A run still open after the loop means the value ends in a single quote, which would merge with
  // the closing delimiter. So a\b gives 'a\b', but a\b' gives "a\\b'".
  if (quotes > 0 || !backslash) literal = false;
  if (literal) {
    if (multiline) return "'''\n" + std::string(v) + "'''";
    if (v.find('\'') != std::string_view::npos) return "'''" + std::string(v) + "'''";
    return "'" + std::string(v) + "'";
  }
  std::string out = multiline ? "\"\"\"\n" : "\"";
  for (char c : v) {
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
  return out + (multiline ? "\"\"\"" : "\"");
}

// Rust's debug form of a string.
std::string debug_string(std::string_view v) {
  std::string out = "\"";
  for (char c : v) {
    switch (c) {
      case '\0':
        out += "\\0";
        break;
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

}  // namespace

std::string kernel_config_dump(std::string_view config_text) {
  toml::table doc;
  try {
    doc = toml::parse(config_text);
  } catch (const toml::parse_error&) {
    return std::string(config_text);
  }
  // Empty when the key is missing or holds something other than a string.
  const auto secret = doc["network_identity"]["network_secret"].value<std::string>();
  if (!secret) return std::string(config_text);
  const std::string name = doc["network_identity"]["network_name"].value_or(std::string());

  // Our file writes the value on its own line; the kernel writes it its own way.
  std::string out;
  std::string_view rest = config_text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (line.starts_with("network_secret = "))
      out += "network_secret = " + toml_string(*secret);
    else
      out += line;
    // Leaves before the remove_prefix below, where npos + 1 would wrap to 0, remove nothing and
    // repeat the last line forever.
    if (nl == std::string_view::npos) break;
    out.push_back('\n');
    rest.remove_prefix(nl + 1);
  }
  if (!out.ends_with('\n')) out.push_back('\n');
  return out + "NetworkIdentity { network_name: " + debug_string(name) + ", network_secret: Some(" +
         debug_string(*secret) + "), network_secret_digest: None }";
}

}  // namespace qrb::standin
