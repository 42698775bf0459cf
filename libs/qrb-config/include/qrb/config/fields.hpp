#pragma once
// Records declare their fields once, here; the TOML and JSON codecs walk that declaration.
//
//   struct ServerProfile { std::string id; std::string name; std::optional<std::string> note; };
//   QRB_FIELDS(ServerProfile,
//              field("id", &ServerProfile::id),
//              field("name", &ServerProfile::name),
//              field("note", &ServerProfile::note));
//
// Enumerations declare their wire names in ordinal order:
//   QRB_ENUM_NAMES(KernelChannel, "stable", "prerelease");
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qrb::config {

struct FieldOpts {
  // Reading: a missing key is a failure ("missing field"); otherwise the record's default stays.
  bool required = true;
  // Writing: a text, list or map that is empty is left out.
  bool omit_empty = false;
  // JSON writing: an absent optional is written as null instead of being left out.
  bool json_null = false;
  // Which forms carry the field.
  bool in_toml = true;
  bool in_json = true;
  // TOML writing: a value equal to the member's value-initialised form (0, false, a record
  // equal to its defaults) is left out. The JSON forms are specified apart and ignore it.
  bool omit_default = false;
  // JSON pretty form (the diagnostics files): the member's empty value is written instead of
  // its own, for values that must not leave the machine in a support package.
  bool pretty_blank = false;
};

// Shorthands for the common option sets.
inline constexpr FieldOpts kDefaulted{.required = false};
inline constexpr FieldOpts kOmitEmpty{.required = false, .omit_empty = true};
inline constexpr FieldOpts kJsonNull{.required = false, .json_null = true};
inline constexpr FieldOpts kOmitDefault{.required = false, .omit_default = true};

template <class Owner, class M>
struct Field {
  using owner_type = Owner;
  using member_type = M;
  std::string_view key;
  M Owner::*member;
  FieldOpts opts;

  const M& get(const Owner& o) const { return o.*member; }
  M& get(Owner& o) const { return o.*member; }
};

template <class Owner, class M>
constexpr Field<Owner, M> field(std::string_view key, M Owner::*member, FieldOpts opts = {}) {
  return Field<Owner, M>{key, member, opts};
}

// Specialised once per record through QRB_FIELDS.
template <class T>
struct Fields;

template <class T>
concept Record = requires {
  Fields<T>::fields;
};

template <Record T, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... fd) { (f(fd), ...); }, Fields<T>::fields);
}

// The record's own name without namespaces ("NetworkSection"), for reader messages.
template <Record T>
constexpr std::string_view record_name() {
  std::string_view n = Fields<T>::type_name;
  auto pos = n.rfind("::");
  return pos == std::string_view::npos ? n : n.substr(pos + 2);
}

template <Record T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::decay_t<decltype(Fields<T>::fields)>>;
}

// The index of the field declared under `key`, or the field count when there is none.
template <Record T>
constexpr std::size_t field_index(std::string_view key) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = sizeof...(I);
    ((std::get<I>(Fields<T>::fields).key == key ? (found = I, 0) : 0), ...);
    return found;
  }
  (std::make_index_sequence<field_count<T>()>{});
}

// Moves into a view every field its record (an rvalue) declares under the same key, which must
// have the same type; the view's other fields stay as they are.
template <Record View, Record From>
void move_declared_fields(From&& from, View& view) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          constexpr auto to = std::get<I>(Fields<View>::fields);
          constexpr std::size_t j = field_index<From>(to.key);
          if constexpr (j < field_count<From>()) {
            constexpr auto src = std::get<j>(Fields<From>::fields);
            static_assert(std::is_same_v<typename std::decay_t<decltype(to)>::member_type,
                                         typename std::decay_t<decltype(src)>::member_type>,
                          "a view's field has the type of the record's field of its key");
            view.*(to.member) = std::move(from.*(src.member));
          }
        }(),
        ...);
  }
  (std::make_index_sequence<field_count<View>()>{});
}

// Specialised once per enumeration through QRB_ENUM_NAMES; names in ordinal order.
template <class E>
struct EnumNames;

template <class E>
concept WireEnum = std::is_enum_v<E> && requires {
  EnumNames<E>::names;
};

template <WireEnum E>
constexpr std::string_view wire_name(E e) {
  auto i = static_cast<std::size_t>(e);
  const auto& names = EnumNames<E>::names;
  return i < names.size() ? names[i] : std::string_view{};
}

// Exact, case-sensitive match on the wire name.
template <WireEnum E>
constexpr std::optional<E> from_wire(std::string_view s) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return static_cast<E>(i);
  return std::nullopt;
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;

}  // namespace qrb::config

#define QRB_FIELDS(Type, ...)                                    \
  template <>                                                    \
  struct qrb::config::Fields<Type> {                             \
    static constexpr std::string_view type_name = #Type;         \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
  }

#define QRB_ENUM_NAMES(Type, ...)                                                                \
  template <>                                                                                    \
  struct qrb::config::EnumNames<Type> {                                                          \
    static constexpr auto names =                                                                \
        std::array<std::string_view, std::tuple_size_v<decltype(std::make_tuple(__VA_ARGS__))>>{ \
            __VA_ARGS__};                                                                        \
  }
