#pragma once
// Taking the named arguments of one request out of its payload, with the texts the page shows
// when one is missing or of the wrong shape.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qrb/commands/command_table.hpp"
#include "qrb/config/json_codec.hpp"

namespace qrb::commands {

// A failed argument: the rejection text "invalid args `{key}` for command `{cmd}`: {reason}".
struct ArgumentError {
  std::string text;
};

template <class T>
using ArgResult = Result<T, ArgumentError>;

class Arguments {
 public:
  Arguments(std::string_view command, const Request& request);

  ArgResult<std::string> text(std::string_view key) const;
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
  ArgResult<bool> flag(std::string_view key) const;
  ArgResult<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
  ArgResult<config::JsonValue> optional_json(std::string_view key) const;
  // The value under `key` as sent; null when absent or when the payload cannot be read.
  const config::JsonValue* find(std::string_view key) const;

  // An input record (object or array form) or any other type the JSON reader knows.
  template <class T>
  ArgResult<T> record(std::string_view key) const {
    QRB_ASSIGN(const config::JsonValue* v, required(key));
    auto r = config::read_json<T>(*v);
    if (!r) return fail(error(key, std::move(r).error()));
    return std::move(r).value();
  }

 private:
  // The value under `key`; null when the key is absent (or the payload is not an object).
  ArgResult<const config::JsonValue*> lookup(std::string_view key) const;
  ArgResult<const config::JsonValue*> required(std::string_view key) const;
  ArgumentError error(std::string_view key, std::string_view reason) const;

  std::string command_;
  bool bytes_ = false;
  std::optional<std::string> parse_error_;
  config::JsonValue payload_;
};

}  // namespace qrb::commands
