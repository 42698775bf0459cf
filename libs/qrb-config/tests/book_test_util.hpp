#pragma once
// Small helpers for the book tests: outcomes as text, repeated characters, hand-made files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/store_error.hpp"

namespace qrb::config::testing {

// "ok", or the error's display text (for InvalidField "invalid field `f`: message").
template <class T>
std::string outcome(const StoreResult<T>& r) {
  return r ? std::string("ok") : r.error().to_string();
}

inline std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

inline std::string invalid(std::string_view field, std::string_view message) {
  return "invalid field `" + std::string(field) + "`: " + std::string(message);
}

inline constexpr std::string_view kOldStamp = "2020-01-01T00:00:00Z";

// One row of a rules table: a change to a valid record and the validator's outcome.
template <class R>
struct RuleCase {
  const char* what;
  std::function<void(R&)> change;  // empty: the record as it is
  std::string want;
};

template <class R, class M, class V>
std::function<void(R&)> set_field(M R::*member, V value) {
  return [member, value](R& r) { r.*member = value; };
}

// The note rule all books share: 200 characters (600 bytes) pass, 201 fail on `field`.
template <class R>
void add_note_cases(std::vector<RuleCase<R>>& cases, std::string_view field) {
  cases.push_back({"200 character note", set_field(&R::note, repeat("注", 200)), "ok"});
  cases.push_back({"201 character note", set_field(&R::note, repeat("注", 201)),
                   invalid(field, "length must be <= 200 chars")});
}

template <class R, class Validate>
void expect_rules(const R& valid, const std::vector<RuleCase<R>>& cases, Validate&& validate) {
  for (const auto& c : cases) {
    R r = valid;
    if (c.change) c.change(r);
    EXPECT_EQ(outcome(validate(r)), c.want) << c.what;
  }
}

}  // namespace qrb::config::testing
