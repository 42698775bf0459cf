#pragma once
// Reading and writing records as TOML by walking their field declarations.
// Reading is lenient about unknown keys and strict about types and enumeration names.
#include <toml++/toml.h>

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qrb/config/fields.hpp"
#include "qrb/config/store_error.hpp"

namespace qrb::config {

// Reading goes through the parser's own tree (`toml::table`); writing builds this small tree,
// whose tables keep keys in insertion order so records come out in their field order.
class TomlValue;
using TomlArray = std::vector<TomlValue>;

class TomlTable {
 public:
  using Entry = std::pair<std::string, TomlValue>;
  // Appends unless the key is present already; says whether it did.
  bool emplace(std::string key, TomlValue value);
  const TomlValue* find(std::string_view key) const;
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

class TomlValue {
 public:
  using Data = std::variant<bool, std::int64_t, double, std::string, TomlArray, TomlTable>;
  TomlValue() : data_(TomlTable{}) {}
  explicit TomlValue(bool b) : data_(b) {}
  explicit TomlValue(std::int64_t i) : data_(i) {}
  explicit TomlValue(double d) : data_(d) {}
  explicit TomlValue(std::string s) : data_(std::move(s)) {}
  explicit TomlValue(const char* s) : data_(std::string(s)) {}
  explicit TomlValue(TomlArray a) : data_(std::move(a)) {}
  explicit TomlValue(TomlTable t) : data_(std::move(t)) {}

  const Data& data() const { return data_; }
  bool is_table() const { return std::holds_alternative<TomlTable>(data_); }
  bool is_array() const { return std::holds_alternative<TomlArray>(data_); }
  const TomlTable& as_table() const { return std::get<TomlTable>(data_); }
  const TomlArray& as_array() const { return std::get<TomlArray>(data_); }

 private:
  Data data_;
};

inline bool TomlTable::emplace(std::string key, TomlValue value) {
  if (find(key)) return false;
  entries_.emplace_back(std::move(key), std::move(value));
  return true;
}

inline const TomlValue* TomlTable::find(std::string_view key) const {
  for (const auto& [k, v] : entries_)
    if (k == key) return &v;
  return nullptr;
}

struct TomlWriteOptions {
  // Arrays of plain values one element per line (the kernel configuration wants this).
  bool multiline_arrays = false;
};

// Text of a tree: plain keys first, then [tables], then [[arrays of tables]].
std::string emit_toml(const TomlValue& root, const TomlWriteOptions& options = {});
void append_toml_string(std::string& out, std::string_view text);

// Parse failures are StoreError::TomlParse with `path`; the message ends with the line and
// column of the fault.
StoreResult<toml::table> parse_toml(std::string_view text, const std::filesystem::path& path);
// The same with the file named by its path's text: no path object is built unless it fails.
StoreResult<toml::table> parse_toml_at(std::string_view text, std::string_view path_text);

namespace toml_detail {

inline std::string type_name(const toml::node& v) {
  switch (v.type()) {
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::string:
      return "string";
    case toml::node_type::array:
      return "array";
    case toml::node_type::table:
      return "table";
    case toml::node_type::none:
      return "nothing";
    default:
      return "date-time";
  }
}

template <class T>
struct Codec;

template <class T>
bool read_value(const toml::node& v, T& out, std::string& err);

template <class T>
TomlValue write_value(const T& v) {
  return Codec<T>::write(v);
}

inline std::string wrong_type(std::string_view expected, const toml::node& v) {
  return "invalid type: " + type_name(v) + ", expected " + std::string(expected);
}

template <>
struct Codec<std::string> {
  static bool read(const toml::node& v, std::string& out, std::string& err) {
    const auto* s = v.as_string();
    if (!s) return err = wrong_type("a string", v), false;
    out = s->get();
    return true;
  }
  static TomlValue write(const std::string& s) { return TomlValue(s); }
};

template <>
struct Codec<bool> {
  static bool read(const toml::node& v, bool& out, std::string& err) {
    const auto* b = v.as_boolean();
    if (!b) return err = wrong_type("a boolean", v), false;
    out = b->get();
    return true;
  }
  static TomlValue write(bool b) { return TomlValue(b); }
};

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) struct Codec<I> {
  static bool read(const toml::node& v, I& out, std::string& err) {
    const auto* n = v.as_integer();
    if (!n) return err = wrong_type("an integer", v), false;
    std::int64_t x = n->get();
    bool fits = std::is_signed_v<I>
                    ? (x >= static_cast<std::int64_t>(std::numeric_limits<I>::min()) &&
                       x <= static_cast<std::int64_t>(std::numeric_limits<I>::max()))
                    : (x >= 0 && static_cast<std::uint64_t>(x) <= std::numeric_limits<I>::max());
    if (!fits) return err = "invalid value: integer `" + std::to_string(x) + "` is out of range", false;
    out = static_cast<I>(x);
    return true;
  }
  static TomlValue write(I i) { return TomlValue(static_cast<std::int64_t>(i)); }
};

template <>
struct Codec<double> {
  static bool read(const toml::node& v, double& out, std::string& err) {
    const auto* d = v.as_floating_point();
    if (!d) return err = wrong_type("a float", v), false;
    out = d->get();
    return true;
  }
  static TomlValue write(double d) { return TomlValue(d); }
};

template <WireEnum E>
struct Codec<E> {
  static bool read(const toml::node& v, E& out, std::string& err) {
    const auto* str = v.as_string();
    if (!str) return err = wrong_type("a string", v), false;
    const std::string& s = str->get();
    auto e = from_wire<E>(s);
    if (!e) {
      err = "unknown variant `" + s + "`, expected one of ";
      const auto& names = EnumNames<E>::names;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) err += ", ";
        err += "`" + std::string(names[i]) + "`";
      }
      return false;
    }
    out = *e;
    return true;
  }
  static TomlValue write(E e) { return TomlValue(std::string(wire_name(e))); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(const toml::node& v, std::optional<T>& out, std::string& err) {
    T inner{};
    if (!read_value(v, inner, err)) return false;
    out = std::move(inner);
    return true;
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(const toml::node& v, std::vector<T>& out, std::string& err) {
    const auto* arr = v.as_array();
    if (!arr) return err = wrong_type("an array", v), false;
    out.clear();
    out.reserve(arr->size());
    for (std::size_t i = 0; i < arr->size(); ++i) {
      T item{};
      if (!read_value((*arr)[i], item, err)) {
        err = "[" + std::to_string(i) + "]: " + err;
        return false;
      }
      out.push_back(std::move(item));
    }
    return true;
  }
  static TomlValue write(const std::vector<T>& items) {
    TomlArray arr;
    for (const auto& item : items) arr.push_back(write_value(item));
    return TomlValue(std::move(arr));
  }
};

// The parser's tables are sorted by key; a table's entries in the order the text gave them.
std::vector<std::pair<std::string_view, const toml::node*>> in_source_order(const toml::table& table);

template <class T>
struct Codec<std::map<std::string, T>> {
  static bool read(const toml::node& v, std::map<std::string, T>& out, std::string& err) {
    const auto* table = v.as_table();
    if (!table) return err = wrong_type("a table", v), false;
    out.clear();
    // Entries in the order written, so the fault reported is the first one in the file.
    for (const auto& [k, item] : in_source_order(*table)) {
      T x{};
      if (!read_value(*item, x, err)) {
        err = std::string(k) + ": " + err;
        return false;
      }
      out.emplace(std::string(k), std::move(x));
    }
    return true;
  }
  static TomlValue write(const std::map<std::string, T>& m) {
    TomlTable t;
    for (const auto& [k, item] : m) t.emplace(k, write_value(item));
    return TomlValue(std::move(t));
  }
};

template <class M>
bool is_empty_value(const M& m) {
  if constexpr (requires { m.empty(); })
    return m.empty();
  else
    return false;
}

// Lists and maps say "empty" through omit_empty; their operator== is not constrained on the
// elements, so they are kept out of the comparison.
template <class M>
inline constexpr bool has_default_comparison =
    std::equality_comparable<M>&& std::is_default_constructible_v<M> && !requires(const M& m) {
  m.empty();
};

template <class M>
bool is_default_value(const M& m) {
  if constexpr (has_default_comparison<M>)
    return m == M{};
  else
    return false;
}

template <Record R>
struct Codec<R> {
  static bool read(const toml::node& v, R& out, std::string& err) {
    const auto* table = v.as_table();
    if (!table) return err = wrong_type("struct " + std::string(record_name<R>()), v), false;
    bool ok = true;
    for_each_field<R>([&](const auto& fd) {
      if (!ok || !fd.opts.in_toml) return;
      const toml::node* item = table->get(fd.key);
      using M = typename std::decay_t<decltype(fd)>::member_type;
      if (!item) {
        if (fd.opts.required && !is_optional_v<M>) {
          err = "missing field `" + std::string(fd.key) + "`";
          ok = false;
        }
        return;
      }
      if (!read_value(*item, fd.get(out), err)) {
        err = std::string(fd.key) + ": " + err;
        ok = false;
      }
    });
    return ok;
  }
  static TomlValue write(const R& r) {
    TomlTable t;
    for_each_field<R>([&](const auto& fd) {
      if (!fd.opts.in_toml) return;
      using M = typename std::decay_t<decltype(fd)>::member_type;
      const M& m = fd.get(r);
      if constexpr (is_optional_v<M>) {
        if (!m) return;
        if (fd.opts.omit_empty && is_empty_value(*m)) return;
        t.emplace(std::string(fd.key), write_value(*m));
      } else {
        if (fd.opts.omit_empty && is_empty_value(m)) return;
        if (fd.opts.omit_default && is_default_value(m)) return;
        t.emplace(std::string(fd.key), write_value(m));
      }
    });
    return TomlValue(std::move(t));
  }
};

template <class T>
bool read_value(const toml::node& v, T& out, std::string& err) {
  return Codec<T>::read(v, out, err);
}

}  // namespace toml_detail

template <Record T>
TomlValue record_to_toml(const T& record) {
  return toml_detail::Codec<T>::write(record);
}

// Starts from T{} so keys that may be missing keep the record's defaults.
template <Record T>
Result<T, std::string> record_from_toml(const toml::node& value) {
  T out{};
  std::string err;
  if (!toml_detail::Codec<T>::read(value, out, err)) return fail(std::move(err));
  return out;
}

// Reads `text` as a record; any failure is StoreError::TomlParse with `path`.
template <Record T>
StoreResult<T> parse_record_at(std::string_view text, std::string_view path_text) {
  QRB_ASSIGN(toml::table tree, parse_toml_at(text, path_text));
  auto rec = record_from_toml<T>(tree);
  if (!rec) return fail(StoreError::toml_parse(std::filesystem::path(path_text), std::move(rec).error()));
  return std::move(rec).value();
}

template <Record T>
StoreResult<T> parse_record(std::string_view text, const std::filesystem::path& path) {
  return parse_record_at<T>(text, path.native());
}

template <Record T>
std::string record_to_toml_text(const T& record, const TomlWriteOptions& options = {}) {
  return emit_toml(record_to_toml(record), options);
}

}  // namespace qrb::config
