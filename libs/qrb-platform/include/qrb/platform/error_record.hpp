#pragma once
// The one way the libraries' error types are made. Each type declares its kinds once, as a list
// X(Kind, factory, "text", argument fields...): the factory takes one argument per field named
// after the text, in that order, and the text's {name} marks show those fields wherever they
// stand, so rewording a text never reorders a call site. The record below makes the factories,
// keeps the fields and writes the text.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "qrb/platform/fs.hpp"

namespace qrb::platform {

// One field as the text shows it; a number also keeps its value.
struct ErrorField {
  std::string text;
  std::uint64_t number = 0;
  friend bool operator==(const ErrorField&, const ErrorField&) = default;
};

// A field a type's texts name; a path field shows whatever it is given as a path, in display form.
struct ErrorFieldSpec {
  std::string_view name;
  bool path = false;
};

// What a factory's argument becomes: a path in display form, an error code as the system's
// text, a number in decimal, a text as it is.
inline ErrorField error_field(std::string text) { return {std::move(text)}; }
inline ErrorField error_field(std::string_view text) { return {std::string(text)}; }
inline ErrorField error_field(const char* text) { return {text}; }
inline ErrorField error_field(const std::filesystem::path& path) { return {display_path(path)}; }
inline ErrorField error_field(const std::error_code& ec) { return {error_text(ec)}; }
template <std::integral N>
ErrorField error_field(N n) {
  return {std::to_string(n), static_cast<std::uint64_t>(n)};
}

namespace error_text_marks {

constexpr std::size_t count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += c == '{';
  return n;
}

// The name inside the i-th mark.
constexpr std::string_view mark(std::string_view text, std::size_t i) {
  for (std::size_t at = 0;; ++at) {
    at = text.find('{', at);
    if (i-- == 0) return text.substr(at + 1, text.find('}', at) - at - 1);
  }
}

template <std::size_t N>
constexpr std::size_t index_of(const std::array<ErrorFieldSpec, N>& fields, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (fields[i].name == name) return i;
  return N;
}

// A factory's argument fields, as the list spells them ("path, reason"): how many, and the i-th.
constexpr std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
constexpr std::size_t argument_count(std::string_view list) {
  if (trimmed(list).empty()) return 0;
  std::size_t n = 1;
  for (char c : list) n += c == ',';
  return n;
}
constexpr std::string_view argument(std::string_view list, std::size_t i) {
  for (; i > 0; --i) list.remove_prefix(list.find(',') + 1);
  return trimmed(list.substr(0, list.find(',')));
}
constexpr bool is_argument(std::string_view list, std::string_view name) {
  for (std::size_t i = 0; i < argument_count(list); ++i)
    if (argument(list, i) == name) return true;
  return false;
}
// Every mark of the text shows one of the factory's arguments.
constexpr bool marks_are_arguments(std::string_view text, std::string_view list) {
  for (std::size_t i = 0; i < count(text); ++i)
    if (!is_argument(list, mark(text, i))) return false;
  return true;
}

}  // namespace error_text_marks

// `Self` declares `kTexts` and `kArguments` (each kind's text and argument fields, in the kinds'
// order) and `kFields` (every field its kinds name); `Nested` are the errors a kind may carry
// whole, whose own text fills that kind's field.
template <class Self, class KindT, std::size_t FieldCount, class... Nested>
class ErrorRecord {
 public:
  using Kind = KindT;

  Kind kind() const { return kind_; }

  std::string to_string() const {
    const std::string_view text = Self::kTexts[static_cast<std::size_t>(kind_)];
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t open = text.find('{', at);
      out.append(text.substr(at, open - at));
      if (open == std::string_view::npos) break;
      const std::size_t close = text.find('}', open);
      const auto name = text.substr(open + 1, close - open - 1);
      out += fields_[error_text_marks::index_of(Self::kFields, name)].text;
      at = close + 1;
    }
    return out;
  }

  friend bool operator==(const ErrorRecord&, const ErrorRecord&) = default;
  friend std::ostream& operator<<(std::ostream& os, const ErrorRecord& e) { return os << e.to_string(); }

 protected:
  template <Kind K, class... A>
  static Self make(A&&... args) {
    return make_at<K>(std::index_sequence_for<A...>{}, std::forward<A>(args)...);
  }

  const std::string& text_of(std::string_view name) const {
    return fields_[error_text_marks::index_of(Self::kFields, name)].text;
  }
  std::uint64_t number_of(std::string_view name) const {
    return fields_[error_text_marks::index_of(Self::kFields, name)].number;
  }
  // The text of the factory's i-th argument (empty past the last).
  const std::string& argument_text(std::size_t i) const {
    static const std::string none;
    const std::string_view list = Self::kArguments[static_cast<std::size_t>(kind_)];
    if (i >= error_text_marks::argument_count(list)) return none;
    return fields_[error_text_marks::index_of(Self::kFields, error_text_marks::argument(list, i))].text;
  }
  template <class E>
  const E* nested() const {
    return std::get_if<E>(&nested_);
  }

 private:
  template <Kind K, std::size_t... I, class... A>
  static Self make_at(std::index_sequence<I...>, A&&... args) {
    constexpr std::string_view text = Self::kTexts[static_cast<std::size_t>(K)];
    constexpr std::string_view list = Self::kArguments[static_cast<std::size_t>(K)];
    static_assert(error_text_marks::marks_are_arguments(text, list),
                  "every mark of the kind's text names one of its argument fields");
    static_assert(sizeof...(A) == error_text_marks::argument_count(list), "one argument per argument field");
    Self e;
    e.kind_ = K;
    (e.template put<error_text_marks::index_of(Self::kFields, error_text_marks::argument(list, I))>(
         std::forward<A>(args)),
     ...);
    return e;
  }

  template <std::size_t F, class A>
  void put(A&& arg) {
    static_assert(F < FieldCount, "an argument of the kind names no field");
    if constexpr ((std::is_same_v<std::decay_t<A>, Nested> || ...)) {
      fields_[F].text = arg.to_string();
      nested_ = std::forward<A>(arg);
    } else if constexpr (Self::kFields[F].path) {
      fields_[F] = error_field(std::filesystem::path(std::forward<A>(arg)));
    } else {
      fields_[F] = error_field(std::forward<A>(arg));
    }
  }

  Kind kind_{};
  std::array<ErrorField, FieldCount> fields_;
  std::variant<std::monostate, Nested...> nested_;
};

}  // namespace qrb::platform

// For a type's list X(Kind, factory, "text", argument fields...): its enumerators, and
// (QRB_ERROR_RECORD, first in the class) its texts, argument lists and factories.
#define QRB_ERROR_RECORD(Type, LIST)                                 \
 private:                                                            \
  friend ErrorRecord;                                                \
  Type() = default;                                                  \
                                                                     \
 public:                                                             \
  static constexpr std::array kTexts{LIST(QRB_ERROR_TEXT)};          \
  static constexpr std::array kArguments{LIST(QRB_ERROR_ARGUMENTS)}; \
  LIST(QRB_ERROR_FACTORY)
#define QRB_ERROR_KIND(kind, factory, text, ...) kind,
#define QRB_ERROR_TEXT(kind, factory, text, ...) std::string_view(text),
#define QRB_ERROR_ARGUMENTS(kind, factory, text, ...) std::string_view(#__VA_ARGS__),
#define QRB_ERROR_FACTORY(kind, factory, text, ...)    \
  template <class... A>                                \
  static auto factory(A&&... args) {                   \
    return make<Kind::kind>(std::forward<A>(args)...); \
  }
