#include "qrb/config/toml_codec.hpp"

#include <charconv>
#include <cmath>
#include <sstream>

#include "qrb/config/json_text.hpp"
#include "toml_depth.hpp"

namespace qrb::config {

namespace {

bool is_bare_key(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

void append_key(std::string& out, std::string_view k) {
  if (is_bare_key(k))
    out.append(k);
  else
    append_toml_string(out, k);
}

bool is_table_array(const TomlValue& v) {
  if (!v.is_array() || v.as_array().empty()) return false;
  for (const auto& e : v.as_array())
    if (!e.is_table()) return false;
  return true;
}

void append_float(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "nan";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, p);
  // TOML floats need a fraction or an exponent.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  out += s;
}

void append_inline(std::string& out, const TomlValue& v, const TomlWriteOptions& opt, int depth);

void append_array(std::string& out, const TomlValue& v, const TomlWriteOptions& opt, int depth) {
  const auto& arr = v.as_array();
  if (arr.empty()) {
    out += "[]";
    return;
  }
  if (opt.multiline_arrays && depth == 0) {
    out += "[\n";
    for (const auto& e : arr) {
      out += "    ";
      append_inline(out, e, opt, depth + 1);
      out += ",\n";
    }
    out += "]";
    return;
  }
  out += "[";
  for (size_t i = 0; i < arr.size(); ++i) {
    if (i) out += ", ";
    append_inline(out, arr[i], opt, depth + 1);
  }
  out += "]";
}

void append_inline(std::string& out, const TomlValue& v, const TomlWriteOptions& opt, int depth) {
  switch (v.type()) {
    case toml::value_t::boolean:
      out += v.as_boolean() ? "true" : "false";
      break;
    case toml::value_t::integer:
      out += std::to_string(v.as_integer());
      break;
    case toml::value_t::floating:
      append_float(out, v.as_floating());
      break;
    case toml::value_t::string:
      append_toml_string(out, v.as_string().str);
      break;
    case toml::value_t::array:
      append_array(out, v, opt, depth);
      break;
    case toml::value_t::table: {
      out += "{";
      bool first = true;
      for (const auto& [k, e] : v.as_table()) {
        out += first ? " " : ", ";
        first = false;
        append_key(out, k);
        out += " = ";
        append_inline(out, e, opt, depth + 1);
      }
      out += first ? "}" : " }";
      break;
    }
    default: {
      std::ostringstream ss;
      ss << v;
      out += ss.str();
    }
  }
}

void append_table_body(std::string& out, const TomlValue& table, const std::string& path,
                       const TomlWriteOptions& opt) {
  const auto& t = table.as_table();
  for (const auto& [k, v] : t) {
    if (v.is_table() || is_table_array(v)) continue;
    append_key(out, k);
    out += " = ";
    append_inline(out, v, opt, 0);
    out += "\n";
  }
  auto sub_path = [&](const std::string& k) {
    std::string p = path;
    if (!p.empty()) p += ".";
    append_key(p, k);
    return p;
  };
  for (const auto& [k, v] : t) {
    if (!v.is_table()) continue;
    std::string p = sub_path(k);
    if (!out.empty()) out += "\n";
    out += "[" + p + "]\n";
    append_table_body(out, v, p, opt);
  }
  for (const auto& [k, v] : t) {
    if (!is_table_array(v)) continue;
    std::string p = sub_path(k);
    for (const auto& e : v.as_array()) {
      if (!out.empty()) out += "\n";
      out += "[[" + p + "]]\n";
      append_table_body(out, e, p, opt);
    }
  }
}

}  // namespace

void append_toml_string(std::string& out, std::string_view s) { append_quoted_string(out, s, true); }

std::string emit_toml(const TomlValue& root, const TomlWriteOptions& options) {
  std::string out;
  if (root.is_table()) append_table_body(out, root, "", options);
  return out;
}

StoreResult<TomlValue> parse_toml(std::string_view text, const std::filesystem::path& path) {
  // The parser recurses once per level: a few kilobytes of brackets would overflow the stack.
  if (auto deep = toml_nesting_error(text)) return fail(StoreError::toml_parse(path, std::move(*deep)));
  try {
    std::istringstream in{std::string(text)};
    return toml::parse<toml::discard_comments, tsl::ordered_map, std::vector>(in, path.string());
  } catch (const std::exception& e) {
    return fail(StoreError::toml_parse(path, e.what()));
  }
}

}  // namespace qrb::config
