#pragma once
// Strict reading of a record from a kernel file, walking the record's field declaration over the
// store's JSON tree and the places its parser found; every refusal names the line and column.
// Covers the member types the kernel files use: text, flag, optional text, lists of texts,
// wire enumerations and nested records.
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "qrb/config/fields.hpp"
#include "qrb/config/json_codec.hpp"

namespace qrb::kernel::json {

using config::JsonPlace;
using config::JsonPositions;
using config::JsonValue;

// " at line L column C"
inline std::string where(JsonPlace place) {
  return " at line " + std::to_string(place.line) + " column " + std::to_string(place.column);
}

inline std::string_view type_name(const JsonValue& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "an array";
  if (v.is_object()) return "an object";
  return "a value";
}

// A parsed kernel file: the tree and where its values stand.
struct Document {
  JsonValue value;
  JsonPositions places;
};

// One JSON value with optional white space around it; a key named twice is refused.
inline Result<Document, std::string> parse_document(std::string_view text) {
  Document doc;
  auto parsed = config::parse_json(text, {.refuse_duplicates = true, .positions = &doc.places});
  if (!parsed) return fail(std::move(parsed).error());
  doc.value = std::move(*parsed);
  return doc;
}

// A value and its place, walked together.
struct Node {
  const JsonValue& value;
  const JsonPositions& places;

  std::optional<Node> member(std::string_view key) const {
    auto it = value.find(key);
    if (it == value.end()) return std::nullopt;
    return Node{*it, places.members.at(std::string(key))};
  }
  Node item(std::size_t i) const { return {value[i], places.items[i]}; }
};

namespace detail {

inline std::string type_error(std::string_view key, std::string_view expected, const Node& n) {
  return "invalid type for `" + std::string(key) + "`: expected " + std::string(expected) + ", found " +
         std::string(type_name(n.value)) + where(n.places.start);
}

template <class M>
Result<void, std::string> read(std::string_view key, const Node& n, M& out);

template <config::Record T>
Result<void, std::string> read_record(std::string_view key, const Node& n, T& out) {
  if (!n.value.is_object()) return fail(type_error(key, "an object", n));
  std::optional<std::string> err;
  config::for_each_field<T>([&](const auto& fd) {
    if (err || !fd.opts.in_json) return;
    const auto m = n.member(fd.key);
    using M = std::decay_t<decltype(fd.get(out))>;
    if (!m) {
      if (fd.opts.required && !config::is_optional_v<M>)
        err = "missing field `" + std::string(fd.key) + "`" + where(n.places.end);
      return;
    }
    auto r = read(fd.key, *m, fd.get(out));
    if (!r) err = std::move(r).error();
  });
  if (err) return fail(*err);
  return {};
}

template <class M>
Result<void, std::string> read(std::string_view key, const Node& n, M& out) {
  const JsonValue& v = n.value;
  if constexpr (std::is_same_v<M, std::string>) {
    if (!v.is_string()) return fail(type_error(key, "a string", n));
    out = v.get<std::string>();
  } else if constexpr (std::is_same_v<M, bool>) {
    if (!v.is_boolean()) return fail(type_error(key, "a boolean", n));
    out = v.get<bool>();
  } else if constexpr (config::is_optional_v<M>) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    typename M::value_type inner{};
    auto r = read(key, n, inner);
    if (!r) return r;
    out = std::move(inner);
  } else if constexpr (config::WireEnum<M>) {
    if (!v.is_string()) return fail(type_error(key, "a string", n));
    const auto& text = v.get_ref<const std::string&>();
    auto e = config::from_wire<M>(text);
    if (!e) {
      std::string names;
      for (auto name : config::EnumNames<M>::names)
        names += (names.empty() ? "`" : ", `") + std::string(name) + "`";
      return fail("unknown variant `" + text + "` for `" + std::string(key) + "`, expected one of " + names +
                  where(n.places.start));
    }
    out = *e;
  } else if constexpr (config::Record<M>) {
    return read_record(key, n, out);
  } else {
    static_assert(std::is_same_v<M, std::vector<std::string>>, "member type without a JSON form");
    if (!v.is_array()) return fail(type_error(key, "an array", n));
    out.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
      const Node item = n.item(i);
      if (!item.value.is_string()) return fail(type_error(key, "a string", item));
      out.push_back(item.value.get<std::string>());
    }
  }
  return {};
}

}  // namespace detail

// Reads a record from a parsed object: unknown members are ignored, missing required members,
// wrong types and unknown enumeration names are refused with their position.
template <config::Record T>
Result<T, std::string> record_from_document(const Document& doc) {
  T rec{};
  auto r = detail::read_record<T>("(root)", Node{doc.value, doc.places}, rec);
  if (!r) return fail(std::move(r).error());
  return rec;
}

}  // namespace qrb::kernel::json
