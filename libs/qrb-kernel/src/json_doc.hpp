#pragma once
// A strict JSON document reader that keeps the line and column of every value, so a refused
// file can say where it went wrong. Duplicate members are refused while parsing.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qrb/platform/result.hpp"

namespace qrb::kernel::json {

struct Pos {
  std::size_t line = 1;
  std::size_t column = 1;
};

// " at line L column C"
std::string where(Pos pos);

struct Value {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::string text;  // a string's contents, a number's literal text
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
  Pos pos;  // where the value starts
  Pos end;  // where it ends (an object's closing brace)

  // Declared here and defaulted below, once Value is complete: the member list's pairs hold a
  // Value, and some compilers check them while the class is still being defined.
  Value();
  ~Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;

  const Value* member(std::string_view key) const;
};

inline Value::Value() = default;
inline Value::~Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;

inline const Value* Value::member(std::string_view key) const {
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

std::string_view type_name(Value::Type type);

// One JSON value with optional white space around it; the error is the reader's message.
Result<Value, std::string> parse_document(std::string_view text);

}  // namespace qrb::kernel::json
