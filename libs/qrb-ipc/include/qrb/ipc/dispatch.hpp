#pragma once
// Calling a backend operation by its command name with one JSON object of arguments. The
// answer is the result as a JSON value tree (object members in ascending key order) or an
// error record; argument faults are B1005, unknown names B1006.
#include <optional>
#include <string>
#include <string_view>

#include "qrb/config/api_error.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/ipc/backend_state.hpp"

namespace qrb::ipc {

Result<config::JsonValue, config::ApiError> dispatch(SharedBackend& backend, std::string_view name,
                                                     config::JsonValue args);

// True for the 51 names `dispatch` serves.
bool is_dispatch_name(std::string_view name);

// The argument readers of `dispatch`, each from the top level of `args` (a non-object has no keys).
// A JSON string that is not blank, passed on untrimmed.
Result<std::string, config::ApiError> take_str_arg(const config::JsonValue& args, std::string_view key);
// True only for the literal true.
bool take_flag_arg(const config::JsonValue& args, std::string_view key);
// A non-negative integer written without fraction or exponent; anything else is none.
std::optional<std::uint64_t> take_count_arg(const config::JsonValue& args, std::string_view key);
// Any JSON string, as sent; anything else is none.
std::optional<std::string> take_opt_str_arg(const config::JsonValue& args, std::string_view key);

namespace dispatch_detail {
const config::JsonValue* find_key(const config::JsonValue& args, std::string_view key);
config::ApiError missing_key(std::string_view key);
config::ApiError refused_value(std::string_view key, std::string reader_text);
}  // namespace dispatch_detail

template <class T>
Result<T, config::ApiError> take_arg(const config::JsonValue& args, std::string_view key) {
  const auto* v = dispatch_detail::find_key(args, key);
  if (!v) return fail(dispatch_detail::missing_key(key));
  auto r = config::read_json<T>(*v);
  if (!r) return fail(dispatch_detail::refused_value(key, std::move(r).error()));
  return std::move(r).value();
}

}  // namespace qrb::ipc
