#pragma once
// Strict reading of a record from a positioned JSON document, walking the record's field
// declaration; every refusal names the line and column. (Writing goes through the shared
// JSON codec; its reader works on trees without positions, which the kernel files need.)
// Covers the member types the kernel files use: text, flag, optional text, lists of texts,
// wire enumerations and nested records.
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "json_doc.hpp"
#include "qrb/config/fields.hpp"

namespace qrb::kernel::json {

namespace detail {

inline std::string type_error(std::string_view key, std::string_view expected, const Value& v) {
  return "invalid type for `" + std::string(key) + "`: expected " + std::string(expected) + ", found " +
         std::string(type_name(v.type)) + where(v.pos);
}

template <class M>
Result<void, std::string> read(std::string_view key, const Value& v, M& out);

template <config::Record T>
Result<void, std::string> read_record(std::string_view key, const Value& v, T& out) {
  if (v.type != Value::Type::Object) return fail(type_error(key, "an object", v));
  std::optional<std::string> err;
  config::for_each_field<T>([&](const auto& fd) {
    if (err || !fd.opts.in_json) return;
    const Value* m = v.member(fd.key);
    using M = std::decay_t<decltype(fd.get(out))>;
    if (!m) {
      if (fd.opts.required && !config::is_optional_v<M>)
        err = "missing field `" + std::string(fd.key) + "`" + where(v.end);
      return;
    }
    auto r = read(fd.key, *m, fd.get(out));
    if (!r) err = std::move(r).error();
  });
  if (err) return fail(*err);
  return {};
}

template <class M>
Result<void, std::string> read(std::string_view key, const Value& v, M& out) {
  if constexpr (std::is_same_v<M, std::string>) {
    if (v.type != Value::Type::String) return fail(type_error(key, "a string", v));
    out = v.text;
  } else if constexpr (std::is_same_v<M, bool>) {
    if (v.type != Value::Type::Bool) return fail(type_error(key, "a boolean", v));
    out = v.boolean;
  } else if constexpr (config::is_optional_v<M>) {
    if (v.type == Value::Type::Null) {
      out.reset();
      return {};
    }
    typename M::value_type inner{};
    auto r = read(key, v, inner);
    if (!r) return r;
    out = std::move(inner);
  } else if constexpr (config::WireEnum<M>) {
    if (v.type != Value::Type::String) return fail(type_error(key, "a string", v));
    auto e = config::from_wire<M>(v.text);
    if (!e) {
      std::string names;
      for (auto n : config::EnumNames<M>::names)
        names += (names.empty() ? "`" : ", `") + std::string(n) + "`";
      return fail("unknown variant `" + v.text + "` for `" + std::string(key) + "`, expected one of " +
                  names + where(v.pos));
    }
    out = *e;
  } else if constexpr (config::Record<M>) {
    return read_record(key, v, out);
  } else {
    static_assert(std::is_same_v<M, std::vector<std::string>>, "member type without a JSON form");
    if (v.type != Value::Type::Array) return fail(type_error(key, "an array", v));
    out.clear();
    for (const Value& item : v.items) {
      if (item.type != Value::Type::String) return fail(type_error(key, "a string", item));
      out.push_back(item.text);
    }
  }
  return {};
}

}  // namespace detail

// Reads a record from a parsed object: unknown members are ignored, missing required members,
// wrong types and unknown enumeration names are refused with their position.
template <config::Record T>
Result<T, std::string> record_from_value(const Value& v) {
  T rec{};
  auto r = detail::read_record<T>("(root)", v, rec);
  if (!r) return fail(std::move(r).error());
  return rec;
}

}  // namespace qrb::kernel::json
