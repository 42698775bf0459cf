/*
 * Writes TomlValue trees as TOML text and reads TOML text into toml++ tables. emit_toml starts
 * append_table_body, which calls itself for sub-tables and leaves single values to append_inline
 * and append_array, two functions that call each other; they all append to one output string.
 * parse_toml_at measures the nesting before it calls the parser and turns a parse error into a
 * StoreError. in_source_order recovers the written order of a parsed table's entries.
 */
#include "qrb/config/toml_codec.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "qrb/config/json_text.hpp"
#include "toml_depth.hpp"

namespace qrb::config {

namespace {

// Only these ASCII characters may stand unquoted in a TOML key. An empty key is legal too, but
// needs its quotes.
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

// An empty array does not count: no `[[name]]` block would be written for it and the key would
// vanish, so it goes out as `name = []`. A single element that is not a table sends the whole
// array inline.
bool is_table_array(const TomlValue& v) {
  if (!v.is_array() || v.as_array().empty()) return false;
  for (const auto& e : v.as_array())
    if (!e.is_table()) return false;
  return true;
}

void append_float(std::string& out, double d) {
  // nan and inf are handled first, as the fraction added below would spoil them: `inf` has no dot
  // or e and would become `inf.0`.
  if (std::isnan(d)) {
    out += "nan";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  // to_chars gives the shortest text that reads back to the same value, whatever the locale: 2.0
  // comes out as `2` and gets its `.0` below, while `1e+30` already has an exponent.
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
  // Only an array that is itself the value of a `key = value` line is spread over lines; nested
  // ones arrive with depth 1 or more and stay on one line.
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

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void append_inline(std::string& out, const TomlValue& v, const TomlWriteOptions& opt, int depth) {
  std::visit(Overloaded{
                 [&](bool b) { out += b ? "true" : "false"; },
                 [&](std::int64_t i) { out += std::to_string(i); },
                 [&](double d) { append_float(out, d); },
                 [&](const std::string& s) { append_toml_string(out, s); },
                 [&](const TomlArray&) { append_array(out, v, opt, depth); },
                 [&](const TomlTable& t) {
                   out += "{";
                   bool first = true;
                   for (const auto& [k, e] : t) {
                     out += first ? " " : ", ";
                     first = false;
                     append_key(out, k);
                     out += " = ";
                     append_inline(out, e, opt, depth + 1);
                   }
                   out += first ? "}" : " }";
                 },
             },
             v.data());
}

void append_table_body(std::string& out, const TomlValue& table, const std::string& path,
                       const TomlWriteOptions& opt) {
  const auto& t = table.as_table();
  // Plain values must come first: after a `[a.b]` header each `key = value` line belongs to that
  // table, so a value of `a` written later would land in `a.b`.
  for (const auto& [k, v] : t) {
    if (v.is_table() || is_table_array(v)) continue;
    append_key(out, k);
    out += " = ";
    append_inline(out, v, opt, 0);
    out += "\n";
  }
  // path already has its quotes where needed, so only the new key is treated: `a` and `b c` give
  // `a."b c"`.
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
  // A TOML document is a table, so any other root gives an empty text.
  if (root.is_table()) append_table_body(out, root, "", options);
  return out;
}

StoreResult<toml::table> parse_toml(std::string_view text, const std::filesystem::path& path) {
  return parse_toml_at(text, path.native());
}

StoreResult<toml::table> parse_toml_at(std::string_view text, std::string_view path_text) {
  // The parser recurses once per level: a few kilobytes of brackets would overflow the stack.
  if (auto deep = toml_nesting_error(text))
    return fail(StoreError::toml_parse(std::filesystem::path(path_text), std::move(*deep)));
  try {
    return toml::parse(text, path_text);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return fail(StoreError::toml_parse(std::filesystem::path(path_text),
                                       std::string(e.description()) + " at line " + std::to_string(at.line) +
                                           " column " + std::to_string(at.column)));
  }
}

namespace toml_detail {

// toml++ keeps a table sorted by key, so iterating it loses the written order. The result holds
// views and pointers into the table, so the table has to outlive it. Entries with equal positions
// stay in key order, thanks to the stable sort.
std::vector<std::pair<std::string_view, const toml::node*>> in_source_order(const toml::table& table) {
  struct Placed {
    toml::source_position at;
    std::string_view key;
    const toml::node* value;
  };
  std::vector<Placed> placed;
  placed.reserve(table.size());
  // A key's own position: where it was first written, also for tables a header or dotted key opened.
  for (const auto& [k, v] : table) placed.push_back({k.source().begin, k.str(), &v});
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::pair(a.at.line, a.at.column) < std::pair(b.at.line, b.at.column);
  });
  std::vector<std::pair<std::string_view, const toml::node*>> entries;
  entries.reserve(placed.size());
  for (const auto& p : placed) entries.emplace_back(p.key, p.value);
  return entries;
}

}  // namespace toml_detail

}  // namespace qrb::config
