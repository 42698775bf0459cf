#pragma once
// Reading and writing records as TOML by walking their field declarations.
// Reading is lenient about unknown keys and strict about types and enumeration names.
#include <tsl/ordered_map.h>

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <toml.hpp>
#include <type_traits>
#include <vector>

#include "qrb/config/fields.hpp"
#include "qrb/config/store_error.hpp"

namespace qrb::config {

// A TOML tree that keeps keys in insertion order.
using TomlValue = toml::basic_value<toml::discard_comments, tsl::ordered_map, std::vector>;
using TomlTable = TomlValue::table_type;
using TomlArray = TomlValue::array_type;

struct TomlWriteOptions {
  // Arrays of plain values one element per line (the kernel configuration wants this).
  bool multiline_arrays = false;
};

// Text of a tree: plain keys first, then [tables], then [[arrays of tables]].
std::string emit_toml(const TomlValue& root, const TomlWriteOptions& options = {});
void append_toml_string(std::string& out, std::string_view text);

// Parse failures are StoreError::TomlParse with `path`.
StoreResult<TomlValue> parse_toml(std::string_view text, const std::filesystem::path& path);

namespace toml_detail {

inline std::string type_name(const TomlValue& v) {
  switch (v.type()) {
    case toml::value_t::boolean:
      return "boolean";
    case toml::value_t::integer:
      return "integer";
    case toml::value_t::floating:
      return "float";
    case toml::value_t::string:
      return "string";
    case toml::value_t::array:
      return "array";
    case toml::value_t::table:
      return "table";
    case toml::value_t::empty:
      return "nothing";
    default:
      return "date-time";
  }
}

template <class T>
struct Codec;

template <class T>
bool read_value(const TomlValue& v, T& out, std::string& err);

template <class T>
TomlValue write_value(const T& v) {
  return Codec<T>::write(v);
}

inline std::string wrong_type(std::string_view expected, const TomlValue& v) {
  return "invalid type: " + type_name(v) + ", expected " + std::string(expected);
}

template <>
struct Codec<std::string> {
  static bool read(const TomlValue& v, std::string& out, std::string& err) {
    if (!v.is_string()) return err = wrong_type("a string", v), false;
    out = v.as_string().str;
    return true;
  }
  static TomlValue write(const std::string& s) { return TomlValue(s); }
};

template <>
struct Codec<bool> {
  static bool read(const TomlValue& v, bool& out, std::string& err) {
    if (!v.is_boolean()) return err = wrong_type("a boolean", v), false;
    out = v.as_boolean();
    return true;
  }
  static TomlValue write(bool b) { return TomlValue(b); }
};

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) struct Codec<I> {
  static bool read(const TomlValue& v, I& out, std::string& err) {
    if (!v.is_integer()) return err = wrong_type("an integer", v), false;
    std::int64_t x = v.as_integer();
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
  static bool read(const TomlValue& v, double& out, std::string& err) {
    if (!v.is_floating()) return err = wrong_type("a float", v), false;
    out = v.as_floating();
    return true;
  }
  static TomlValue write(double d) { return TomlValue(d); }
};

template <WireEnum E>
struct Codec<E> {
  static bool read(const TomlValue& v, E& out, std::string& err) {
    if (!v.is_string()) return err = wrong_type("a string", v), false;
    const std::string& s = v.as_string().str;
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
  static bool read(const TomlValue& v, std::optional<T>& out, std::string& err) {
    T inner{};
    if (!read_value(v, inner, err)) return false;
    out = std::move(inner);
    return true;
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(const TomlValue& v, std::vector<T>& out, std::string& err) {
    if (!v.is_array()) return err = wrong_type("an array", v), false;
    out.clear();
    const auto& arr = v.as_array();
    for (std::size_t i = 0; i < arr.size(); ++i) {
      T item{};
      if (!read_value(arr[i], item, err)) {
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

template <class T>
struct Codec<std::map<std::string, T>> {
  static bool read(const TomlValue& v, std::map<std::string, T>& out, std::string& err) {
    if (!v.is_table()) return err = wrong_type("a table", v), false;
    out.clear();
    for (const auto& [k, item] : v.as_table()) {
      T x{};
      if (!read_value(item, x, err)) {
        err = k + ": " + err;
        return false;
      }
      out.emplace(k, std::move(x));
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
  static bool read(const TomlValue& v, R& out, std::string& err) {
    if (!v.is_table()) return err = wrong_type("struct " + std::string(record_name<R>()), v), false;
    const auto& table = v.as_table();
    bool ok = true;
    for_each_field<R>([&](const auto& fd) {
      if (!ok || !fd.opts.in_toml) return;
      auto it = table.find(std::string(fd.key));
      using M = typename std::decay_t<decltype(fd)>::member_type;
      if (it == table.end()) {
        if (fd.opts.required && !is_optional_v<M>) {
          err = "missing field `" + std::string(fd.key) + "`";
          ok = false;
        }
        return;
      }
      if (!read_value(it->second, fd.get(out), err)) {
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
bool read_value(const TomlValue& v, T& out, std::string& err) {
  return Codec<T>::read(v, out, err);
}

}  // namespace toml_detail

template <Record T>
TomlValue record_to_toml(const T& record) {
  return toml_detail::Codec<T>::write(record);
}

// Starts from T{} so keys that may be missing keep the record's defaults.
template <Record T>
Result<T, std::string> record_from_toml(const TomlValue& value) {
  T out{};
  std::string err;
  if (!toml_detail::Codec<T>::read(value, out, err)) return fail(std::move(err));
  return out;
}

// Reads `text` as a record; any failure is StoreError::TomlParse with `path`.
template <Record T>
StoreResult<T> parse_record(std::string_view text, const std::filesystem::path& path) {
  QRB_ASSIGN(TomlValue tree, parse_toml(text, path));
  auto rec = record_from_toml<T>(tree);
  if (!rec) return fail(StoreError::toml_parse(path, std::move(rec).error()));
  return std::move(rec).value();
}

template <Record T>
std::string record_to_toml_text(const T& record, const TomlWriteOptions& options = {}) {
  return emit_toml(record_to_toml(record), options);
}

}  // namespace qrb::config
