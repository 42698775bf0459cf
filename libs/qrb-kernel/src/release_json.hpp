#pragma once
// Reading the release listing and the cache file. Beyond the manifest reader's rules these
// records also come as arrays of their values in declaration order, carry unsigned 64-bit
// numbers and lists of records; unknown members are skipped whatever their value.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "json_record.hpp"

namespace qrb::kernel::json {

namespace release_detail {

template <class T>
struct is_record_list : std::false_type {};
template <config::Record T>
struct is_record_list<std::vector<T>> : std::true_type {};

template <class M>
Result<void, std::string> read_member(std::string_view key, const Node& n, M& out);

// From the number as written, so a fraction or a value past the range is named as it stands.
inline Result<void, std::string> read_u64(std::string_view key, const Node& n, std::uint64_t& out) {
  if (!n.value.is_number()) return fail(detail::type_error(key, "an unsigned 64-bit number", n));
  const std::string& text = n.places.number;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return fail("invalid value for `" + std::string(key) + "`: " + text +
                  " is not an unsigned 64-bit number" + where(n.places.start));
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10)
      return fail("invalid value for `" + std::string(key) + "`: " + text + " is out of range" +
                  where(n.places.start));
    value = value * 10 + d;
  }
  out = value;
  return {};
}

template <config::Record T>
Result<void, std::string> read_record(std::string_view key, const Node& n, T& out) {
  std::optional<std::string> err;
  const JsonValue& v = n.value;
  if (v.is_object()) {
    config::for_each_field<T>([&](const auto& fd) {
      if (err) return;
      using M = std::decay_t<decltype(fd.get(out))>;
      const auto m = n.member(fd.key);
      if (!m) {
        if (fd.opts.required && !config::is_optional_v<M>)
          err = "missing field `" + std::string(fd.key) + "`" + where(n.places.end);
        return;
      }
      if (auto r = read_member(fd.key, *m, fd.get(out)); !r) err = std::move(r).error();
    });
  } else if (v.is_array()) {
    // The values in declaration order; trailing ones may be left out where they are not required.
    if (v.size() > config::field_count<T>())
      return fail("invalid length " + std::to_string(v.size()) + " for `" + std::string(key) +
                  "`, expected " + std::to_string(config::field_count<T>()) + " values" +
                  where(n.places.start));
    std::size_t i = 0;
    config::for_each_field<T>([&](const auto& fd) {
      if (err) return;
      using M = std::decay_t<decltype(fd.get(out))>;
      const std::size_t at = i++;
      if (at >= v.size()) {
        if (fd.opts.required && !config::is_optional_v<M>)
          err = "invalid length " + std::to_string(v.size()) + " for `" + std::string(key) + "`, missing `" +
                std::string(fd.key) + "`" + where(n.places.end);
        return;
      }
      if (auto r = read_member(fd.key, n.item(at), fd.get(out)); !r) err = std::move(r).error();
    });
  } else {
    return fail(detail::type_error(key, "an object or an array", n));
  }
  if (err) return fail(*err);
  return {};
}

template <class M>
Result<void, std::string> read_member(std::string_view key, const Node& n, M& out) {
  if constexpr (std::is_same_v<M, std::uint64_t>) {
    return read_u64(key, n, out);
  } else if constexpr (is_record_list<M>::value) {
    if (!n.value.is_array()) return fail(detail::type_error(key, "an array", n));
    out.clear();
    for (std::size_t i = 0; i < n.value.size(); ++i) {
      typename M::value_type rec{};
      if (auto r = read_record(key, n.item(i), rec); !r) return r;
      out.push_back(std::move(rec));
    }
    return {};
  } else if constexpr (config::Record<M>) {
    return read_record(key, n, out);
  } else {
    return detail::read(key, n, out);
  }
}

}  // namespace release_detail

// A JSON array of records (the whole text; only white space may follow it).
template <config::Record T>
Result<std::vector<T>, std::string> record_list_from_text(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return fail(std::move(doc).error());
  std::vector<T> out;
  if (auto r = release_detail::read_member("(root)", Node{doc->value, doc->places}, out); !r)
    return fail(std::move(r).error());
  return out;
}

}  // namespace qrb::kernel::json
