/*
 * Carries either a value or an error out of a function. A plain return fills the value side;
 * fail() wraps an error in Failure, whose type steers it to the error side. Callers test
 * has_value() before reading either side; QRB_TRY and QRB_ASSIGN make that test and hand the error
 * on to their own caller.
 */
#pragma once
// A value or an error, in the shape of std::expected (C++23), so failures travel as values.
#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace qrb {

template <class E>
struct Failure {
  E error;
};

// fail(e) marks e as the error side of a Result.
template <class E>
Failure<std::decay_t<E>> fail(E&& e) {
  return Failure<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  // Sides are chosen by index, not by type, so T and E may be the same, as in Result<std::string,
  // std::string>.
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  // Takes whatever T can be built from, even through an explicit constructor. T and Result are
  // excluded so that the overloads above and the copy and move constructors get them.
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
           !std::is_same_v<std::decay_t<U>, Result>) Result(U&& v)
      : v_(std::in_place_index<0>, T(std::forward<U>(v))) {}
  // The error may have another type than E if E can be built from it: fail("text") makes a
  // Failure<const char*>, which a std::string error accepts.
  template <class G>
  requires std::is_constructible_v<E, G&&> Result(Failure<G>&& f)
      : v_(std::in_place_index<1>, std::move(f.error)) {}
  template <class G>
  requires std::is_constructible_v<E, const G&> Result(const Failure<G>& f)
      : v_(std::in_place_index<1>, f.error) {}

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(v_);
  }
  // Moving out leaves the index alone, so has_value() stays true over a moved-from value.
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(v_));
  }
  E& error() & {
    assert(!has_value());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!has_value());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(v_));
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> v_;
};

// std::variant cannot hold void, so here an empty optional means success and a filled one holds
// the error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
  requires std::is_constructible_v<E, G&&> Result(Failure<G>&& f) : err_(std::in_place, std::move(f.error)) {}
  template <class G>
  requires std::is_constructible_v<E, const G&> Result(const Failure<G>& f) : err_(std::in_place, f.error) {}

  bool has_value() const noexcept { return !err_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const { assert(has_value()); }
  E& error() & {
    assert(err_);
    return *err_;
  }
  const E& error() const& {
    assert(err_);
    return *err_;
  }
  E&& error() && {
    assert(err_);
    return std::move(*err_);
  }

 private:
  std::optional<E> err_;
};

}  // namespace qrb

// Propagates the error of a Result-returning expression to the caller.
#define QRB_TRY(expr)                                                   \
  do {                                                                  \
    auto&& qrb_try_r_ = (expr);                                         \
    if (!qrb_try_r_) return ::qrb::fail(std::move(qrb_try_r_).error()); \
  } while (0)

// Binds the value of a Result-returning expression, or returns its error.
#define QRB_CONCAT_INNER(a, b) a##b
// The extra step lets __LINE__ expand before ## pastes it; pasted directly, each use would get the
// same name.
#define QRB_CONCAT(a, b) QRB_CONCAT_INNER(a, b)
#define QRB_ASSIGN(decl, expr) QRB_ASSIGN_IMPL(QRB_CONCAT(qrb_assign_r_, __LINE__), decl, expr)
// Expands to several statements so that decl stays visible afterwards; as the body of an if it
// therefore needs braces.
#define QRB_ASSIGN_IMPL(tmp, decl, expr)                \
  auto tmp = (expr);                                    \
  if (!tmp) return ::qrb::fail(std::move(tmp).error()); \
  decl = std::move(tmp).value()
