#pragma once
// Reading and writing records as JSON by walking their field declarations.
//
// Three writers give the same keys, values and presence decisions:
//   to_json_compact  bytes, no white space, members in declaration order;
//   to_json_value    a JsonValue tree, whose objects keep their members in ascending key order;
//   to_json_pretty   bytes, two-space indentation, declaration order (the diagnostics files).
// One reader, read_json, takes a record from an object (keys visited in ascending byte order,
// unknown keys skipped) or from an array (elements in declaration order), and fails with a
// single text in the wording the interface already knows ("missing field `name`", ...).
//
// Presence, from FieldOpts: an absent optional is left out unless `json_null`; `omit_empty`
// leaves out an empty text or list; `in_json` false keeps a field out of JSON altogether.
// A double that is not finite is written as null wherever it stands.
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qrb/config/fields.hpp"
#include "qrb/config/json_text.hpp"
#include "qrb/config/text_variant.hpp"
#include "qrb/platform/result.hpp"

namespace qrb::config {

// The in-memory JSON tree. Objects are ordered by key (byte order); a key put twice keeps the
// last value. Its own dump() formats doubles differently from us: use dump_json instead.
using JsonValue = nlohmann::json;

// The number form of a double: shortest round-trip digits; exponents -5..15 in plain notation
// with at least one fractional digit ("1.0", "0.00001"), others as "1e-6", "2.5e+20";
// zero as "0.0" / "-0.0"; NaN and infinities as "null".
std::string format_json_double(double value);

// Serialises a tree as it stands (object members in key order).
std::string dump_json(const JsonValue& value);
std::string dump_json_pretty(const JsonValue& value);

// Where a value of a parsed document stands: line and column from 1, columns counting
// characters (not bytes).
struct JsonPlace {
  std::size_t line = 1;
  std::size_t column = 1;
};

// The places of a document's values, in the shape of its tree, for readers whose refusals name
// the value at fault.
struct JsonPositions {
  JsonPlace start;                               // the value's first character
  JsonPlace end;                                 // an object's or array's closing bracket
  std::string number;                            // a number's literal text, as written
  std::map<std::string, JsonPositions> members;  // a key given twice keeps its last value's
  std::vector<JsonPositions> items;
};

struct JsonParseOptions {
  // Files of our own (manifests, the port book) refuse an object that names a key twice;
  // requests keep the last value instead.
  bool refuse_duplicates = false;
  // Filled with the places of the values when given.
  JsonPositions* positions = nullptr;
};

// Parses one JSON document (surrounding white space allowed, nothing else after it).
// Failure texts name the fault and its line and column.
Result<JsonValue, std::string> parse_json(std::string_view text, const JsonParseOptions& options = {});

namespace json_detail {

// Byte buffer shared by the compact and the pretty writer. The hot steps are inline and copy
// straight into the buffer: an answer of many records is mostly keys and short texts.
class JsonOut {
 public:
  explicit JsonOut(bool pretty);
  ~JsonOut();
  JsonOut(const JsonOut&) = delete;
  JsonOut& operator=(const JsonOut&) = delete;

  bool pretty() const { return pretty_; }
  void open(char bracket) {
    put(bracket);
    if (depth_ == first_.size())
      first_.push_back(1);
    else
      first_[depth_] = 1;
    ++depth_;
  }
  void close(char bracket) {
    const bool empty = first_[--depth_] != 0;
    if (pretty_ && !empty) newline();
    put(bracket);
  }
  // Before an array element.
  void element() {
    char& first = first_[depth_ - 1];
    if (!first) put(',');
    first = 0;
    if (pretty_) newline();
  }
  // Before an object member: separator, key, colon.
  void key(std::string_view key);
  // The same with the key already quoted and followed by its colon (`"key":`), for keys known
  // to need no escape.
  template <std::size_t N>
  void quoted_key(const std::array<char, N>& text) {
    element();
    std::memcpy(room(N), text.data(), N);
    len_ += N;
    if (pretty_) put(' ');
  }
  void put(char c) {
    *room(1) = c;
    ++len_;
  }
  void raw(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    len_ += text.size();
  }
  void string(std::string_view text) {
    if (!needs_escape(text)) {
      char* p = room(text.size() + 2);
      *p = '"';
      std::memcpy(p + 1, text.data(), text.size());
      p[text.size() + 1] = '"';
      len_ += text.size() + 2;
    } else {
      escaped(text);
    }
  }
  void boolean(bool b) { b ? raw("true") : raw("false"); }
  void null() { raw("null"); }
  void number(double d);
  template <class I>
  void integer(I i) {
    char* p = room(24);
    len_ += static_cast<std::size_t>(std::to_chars(p, p + 24, i).ptr - p);
  }
  void value(const JsonValue& v);
  // The bytes written, in a string of their own size.
  std::string take() && { return std::string(buf_.data(), len_); }

  // Whether a text holds a quote, a backslash or a control character (U+0000-U+001F).
  static bool needs_escape(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    // Eight bytes at a time, with the usual word tests "some byte is below 0x20" and "some
    // byte is zero" (of the word xor'ed with '"' or '\\'). A borrow starts only at a byte that
    // counts, so the answer is exact; bytes from 0x80 (UTF-8) never count.
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
      if ((((w - ones * 0x20) & ~w) | ((q - ones) & ~q) | ((b - ones) & ~b)) & highs) return true;
    }
    for (; n; ++p, --n) {
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c == '"' || c == '\\') return true;
    }
    return false;
  }

 private:
  // Where `n` more bytes go. The buffer is kept at its full size, `len_` of it written; it is
  // the writing thread's, kept from one answer to the next.
  char* room(std::size_t n) {
    if (buf_.size() - len_ < n) grow(n);
    return buf_.data() + len_;
  }
  void grow(std::size_t n);
  void escaped(std::string_view text);
  void newline();
  std::string buf_;
  std::size_t len_ = 0;
  std::vector<char> first_;  // per open level: nothing written in it yet
  std::size_t depth_ = 0;
  bool pretty_;
};

// {found} of the reader's texts: "null", "boolean `true`", "integer `-1`",
// "floating point `80.0`", "string \"x\"", "sequence", "map".
std::string describe(const JsonValue& v);
std::string invalid_type(const JsonValue& found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
// "unknown variant `x`, expected `a` or `b`" / "... expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names);

// Reads an enumeration value: a name, or an object whose only key is a name. The variant at
// `text_index` (if any) carries a text in the object form instead of null.
bool read_variant(const JsonValue& v, std::span<const std::string_view> names, std::size_t text_index,
                  std::size_t& index, std::string* text, std::string& err);
inline constexpr std::size_t kNoTextVariant = static_cast<std::size_t>(-1);

template <class T>
struct Codec;

template <class T>
void write(JsonOut& out, const T& v) {
  Codec<T>::write(out, v);
}
template <class T>
JsonValue to_value(const T& v) {
  return Codec<T>::value(v);
}
template <class T>
bool read(const JsonValue& v, T& out, std::string& err) {
  return Codec<T>::read(v, out, err);
}

template <>
struct Codec<std::string> {
  static void write(JsonOut& out, const std::string& s) { out.string(s); }
  static JsonValue value(const std::string& s) { return JsonValue(s); }
  static bool read(const JsonValue& v, std::string& out, std::string& err) {
    if (!v.is_string()) return err = invalid_type(v, "a string"), false;
    out = v.get_ref<const JsonValue::string_t&>();
    return true;
  }
};

template <>
struct Codec<bool> {
  static void write(JsonOut& out, bool b) { out.boolean(b); }
  static JsonValue value(bool b) { return JsonValue(b); }
  static bool read(const JsonValue& v, bool& out, std::string& err) {
    if (!v.is_boolean()) return err = invalid_type(v, "a boolean"), false;
    out = v.get<bool>();
    return true;
  }
};

template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) struct Codec<I> {
  static void write(JsonOut& out, I i) { out.integer(i); }
  static JsonValue value(I i) { return JsonValue(i); }
  // An integer out of range is an invalid value; a number with a fraction or an exponent is
  // an invalid type even when it is whole.
  static bool read(const JsonValue& v, I& out, std::string& err) {
    constexpr auto what = integer_name<I>();
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return err = invalid_value("integer `" + std::to_string(u) + "`", what), false;
      out = static_cast<I>(u);
      return true;
    }
    if (v.is_number_integer()) {
      auto s = v.get<std::int64_t>();
      bool fits;
      if constexpr (std::is_signed_v<I>)
        fits = s >= static_cast<std::int64_t>(std::numeric_limits<I>::min()) &&
               s <= static_cast<std::int64_t>(std::numeric_limits<I>::max());
      else
        fits = s >= 0 && static_cast<std::uint64_t>(s) <= std::numeric_limits<I>::max();
      if (!fits) return err = invalid_value("integer `" + std::to_string(s) + "`", what), false;
      out = static_cast<I>(s);
      return true;
    }
    return err = invalid_type(v, what), false;
  }
};

template <>
struct Codec<double> {
  static void write(JsonOut& out, double d) { out.number(d); }
  static JsonValue value(double d) { return std::isfinite(d) ? JsonValue(d) : JsonValue(nullptr); }
  static bool read(const JsonValue& v, double& out, std::string& err) {
    if (!v.is_number()) return err = invalid_type(v, "f64"), false;
    out = v.get<double>();
    return true;
  }
};

// No result at all: null.
template <>
struct Codec<std::monostate> {
  static void write(JsonOut& out, std::monostate) { out.null(); }
  static JsonValue value(std::monostate) { return JsonValue(nullptr); }
  static bool read(const JsonValue& v, std::monostate&, std::string& err) {
    if (!v.is_null()) return err = invalid_type(v, "unit"), false;
    return true;
  }
};

// A value passed through unchanged (the control tool's own answer).
template <>
struct Codec<JsonValue> {
  static void write(JsonOut& out, const JsonValue& v) { out.value(v); }
  static JsonValue value(const JsonValue& v) { return v; }
  static bool read(const JsonValue& v, JsonValue& out, std::string&) {
    out = v;
    return true;
  }
};

template <WireEnum E>
struct Codec<E> {
  static void write(JsonOut& out, E e) { out.string(wire_name(e)); }
  static JsonValue value(E e) { return JsonValue(std::string(wire_name(e))); }
  static bool read(const JsonValue& v, E& out, std::string& err) {
    std::size_t index = 0;
    if (!read_variant(v, EnumNames<E>::names, kNoTextVariant, index, nullptr, err)) return false;
    out = static_cast<E>(index);
    return true;
  }
};

template <TextVariantEnum T>
struct Codec<T> {
  using Tv = TextVariant<T>;
  using Kind = std::decay_t<decltype(std::declval<T>().*Tv::kind)>;
  static bool is_text(const T& t) { return t.*Tv::kind == Tv::text_kind; }
  static void write(JsonOut& out, const T& t) {
    if (!is_text(t)) return out.string(wire_name(t.*Tv::kind));
    out.open('{');
    out.key(wire_name(t.*Tv::kind));
    out.string(t.*Tv::text);
    out.close('}');
  }
  static JsonValue value(const T& t) {
    if (!is_text(t)) return JsonValue(std::string(wire_name(t.*Tv::kind)));
    JsonValue obj = JsonValue::object();
    obj[std::string(wire_name(t.*Tv::kind))] = t.*Tv::text;
    return obj;
  }
  static bool read(const JsonValue& v, T& out, std::string& err) {
    std::size_t index = 0;
    std::string text;
    if (!read_variant(v, EnumNames<Kind>::names, static_cast<std::size_t>(Tv::text_kind), index, &text, err))
      return false;
    out.*Tv::kind = static_cast<Kind>(index);
    out.*Tv::text = std::move(text);
    return true;
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(JsonOut& out, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(out, *v);
    else
      out.null();
  }
  static JsonValue value(const std::optional<T>& v) { return v ? Codec<T>::value(*v) : JsonValue(nullptr); }
  // Null is absent; anything else must be a T.
  static bool read(const JsonValue& v, std::optional<T>& out, std::string& err) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    T inner{};
    if (!Codec<T>::read(v, inner, err)) return false;
    out = std::move(inner);
    return true;
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static void write(JsonOut& out, const std::vector<T>& items) {
    out.open('[');
    for (const auto& item : items) {
      out.element();
      Codec<T>::write(out, item);
    }
    out.close(']');
  }
  static JsonValue value(const std::vector<T>& items) {
    JsonValue arr = JsonValue::array();
    for (const auto& item : items) arr.push_back(Codec<T>::value(item));
    return arr;
  }
  static bool read(const JsonValue& v, std::vector<T>& out, std::string& err) {
    if (!v.is_array()) return err = invalid_type(v, "a sequence"), false;
    std::vector<T> items;
    items.reserve(v.size());
    for (const auto& element : v) {
      T item{};
      if (!Codec<T>::read(element, item, err)) return false;
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return true;
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static void write(JsonOut& out, const std::map<std::string, T>& m) {
    out.open('{');
    for (const auto& [k, item] : m) {
      out.key(k);
      Codec<T>::write(out, item);
    }
    out.close('}');
  }
  static JsonValue value(const std::map<std::string, T>& m) {
    JsonValue obj = JsonValue::object();
    for (const auto& [k, item] : m) obj[k] = Codec<T>::value(item);
    return obj;
  }
  static bool read(const JsonValue& v, std::map<std::string, T>& out, std::string& err) {
    if (!v.is_object()) return err = invalid_type(v, "a map"), false;
    std::map<std::string, T> items;
    for (const auto& [k, element] : v.get_ref<const JsonValue::object_t&>()) {
      T item{};
      if (!Codec<T>::read(element, item, err)) return false;
      items.emplace(k, std::move(item));
    }
    out = std::move(items);
    return true;
  }
};

template <class M>
bool is_empty_value(const M& m) {
  if constexpr (requires { m.empty(); })
    return m.empty();
  else
    return false;
}

// Whether a member is written at all.
template <class Fd, class M>
bool is_written(const Fd& fd, const M& m) {
  if constexpr (is_optional_v<M>) {
    if (!m) return fd.opts.json_null;
    return !(fd.opts.omit_empty && is_empty_value(*m));
  } else {
    return !(fd.opts.omit_empty && is_empty_value(m));
  }
}

template <class Fd>
constexpr bool is_required(const Fd& fd) {
  using M = typename Fd::member_type;
  return fd.opts.required && !is_optional_v<M>;
}

template <Record R>
constexpr std::size_t json_field_count() {
  std::size_t n = 0;
  for_each_field<R>([&](const auto& fd) { n += fd.opts.in_json ? 1 : 0; });
  return n;
}

template <Record R>
std::string whole_value_text() {
  return "struct " + std::string(record_name<R>());
}

template <Record R>
std::string array_length_text() {
  constexpr std::size_t n = json_field_count<R>();
  return whole_value_text<R>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// Field I's key as written, quoted and with its colon, made once at compile time.
template <Record R, std::size_t I>
struct MemberKey {
  static constexpr std::string_view key = std::get<I>(Fields<R>::fields).key;
  static constexpr bool plain = [] {
    for (char c : key)
      if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
    return true;
  }();
  static constexpr std::array<char, key.size() + 3> quoted = [] {
    std::array<char, key.size() + 3> a{};
    a[0] = '"';
    for (std::size_t i = 0; i < key.size(); ++i) a[i + 1] = key[i];
    a[key.size() + 1] = '"';
    a[key.size() + 2] = ':';
    return a;
  }();
};

template <Record R>
struct Codec<R> {
  static void write(JsonOut& out, const R& r) {
    out.open('{');
    [&]<std::size_t... I>(std::index_sequence<I...>) { (write_member<I>(out, r), ...); }
    (std::make_index_sequence<field_count<R>()>{});
    out.close('}');
  }

  template <std::size_t I>
  static void write_member(JsonOut& out, const R& r) {
    constexpr auto fd = std::get<I>(Fields<R>::fields);
    if constexpr (fd.opts.in_json) {
      using M = typename decltype(fd)::member_type;
      const M& m = fd.get(r);
      if (!is_written(fd, m)) return;
      if constexpr (MemberKey<R, I>::plain)
        out.quoted_key(MemberKey<R, I>::quoted);
      else
        out.key(fd.key);
      if (fd.opts.pretty_blank && out.pretty())
        Codec<M>::write(out, M{});
      else
        Codec<M>::write(out, m);
    }
  }

  static JsonValue value(const R& r) {
    JsonValue obj = JsonValue::object();
    for_each_field<R>([&](const auto& fd) {
      using M = typename std::decay_t<decltype(fd)>::member_type;
      const M& m = fd.get(r);
      if (!fd.opts.in_json || !is_written(fd, m)) return;
      obj[std::string(fd.key)] = Codec<M>::value(m);
    });
    return obj;
  }

  static bool read(const JsonValue& v, R& out, std::string& err) {
    if (v.is_object()) return read_object(v, out, err);
    if (v.is_array()) return read_array(v, out, err);
    err = invalid_type(v, whole_value_text<R>());
    return false;
  }

  // The object form; the tree's map order is the ascending byte order of the keys.
  static bool read_object(const JsonValue& v, R& out, std::string& err) {
    constexpr std::size_t n = field_count<R>();
    std::array<bool, n> seen{};
    for (const auto& member : v.get_ref<const JsonValue::object_t&>()) {
      // Plain references, not a structured binding: older compilers cannot capture those.
      const auto& k = member.first;
      const auto& element = member.second;
      std::size_t i = 0;
      bool matched = false, ok = true;
      for_each_field<R>([&](const auto& fd) {
        if (!matched && fd.opts.in_json && fd.key == k) {
          matched = true;
          seen[i] = true;
          ok = Codec<typename std::decay_t<decltype(fd)>::member_type>::read(element, fd.get(out), err);
        }
        ++i;
      });
      if (!ok) return false;
    }
    std::size_t i = 0;
    bool ok = true;
    for_each_field<R>([&](const auto& fd) {
      if (ok && fd.opts.in_json && is_required(fd) && !seen[i]) {
        err = "missing field `" + std::string(fd.key) + "`";
        ok = false;
      }
      ++i;
    });
    return ok;
  }

  // The array form: element i is the i-th key in declaration order.
  static bool read_array(const JsonValue& v, R& out, std::string& err) {
    const auto& elements = v.get_ref<const JsonValue::array_t&>();
    std::size_t pos = 0;
    bool ok = true;
    for_each_field<R>([&](const auto& fd) {
      if (!ok || !fd.opts.in_json) return;
      std::size_t p = pos++;
      if (p < elements.size()) {
        ok = Codec<typename std::decay_t<decltype(fd)>::member_type>::read(elements[p], fd.get(out), err);
      } else if (is_required(fd)) {
        err = "invalid length " + std::to_string(p) + ", expected " + array_length_text<R>();
        ok = false;
      }
    });
    if (!ok) return false;
    if (elements.size() > pos) {
      err = "invalid length " + std::to_string(elements.size()) + ", expected fewer elements in array";
      return false;
    }
    return true;
  }
};

}  // namespace json_detail

template <class T>
std::string to_json_compact(const T& value) {
  json_detail::JsonOut out(false);
  json_detail::write(out, value);
  return std::move(out).take();
}

template <class T>
JsonValue to_json_value(const T& value) {
  return json_detail::to_value(value);
}

template <class T>
std::string to_json_pretty(const T& value) {
  json_detail::JsonOut out(true);
  json_detail::write(out, value);
  return std::move(out).take();
}

// Starts from T{}, so keys that may be missing keep the record's defaults. Gives the whole
// value or one failure text; nothing partial.
template <class T>
Result<T, std::string> read_json(const JsonValue& value) {
  T out{};
  std::string err;
  if (!json_detail::read(value, out, err)) return fail(std::move(err));
  return out;
}

// parse_json followed by read_json.
template <class T>
Result<T, std::string> read_json_text(std::string_view text, const JsonParseOptions& options = {}) {
  auto tree = parse_json(text, options);
  if (!tree) return fail(std::move(tree).error());
  return read_json<T>(*tree);
}

}  // namespace qrb::config
