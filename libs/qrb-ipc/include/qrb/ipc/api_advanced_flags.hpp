#pragma once
// The kernel flags in JSON: the `advanced` member of the instance inputs and views. The
// generic codec does the work from the flags' field declaration; these name its entry points.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "qrb/config/advanced_flags.hpp"
#include "qrb/config/json_codec.hpp"

namespace qrb::ipc {

using config::AdvancedFlags;
using config::JsonValue;

// The object form: unknown keys skipped, missing keys at their defaults.
Result<AdvancedFlags, std::string> advanced_flags_visit_map(const JsonValue& object);
// The array form: values in declaration order; a short array leaves the rest at defaults.
Result<AdvancedFlags, std::string> advanced_flags_visit_seq(const JsonValue& array);
// The index 0..35 of a key, or nothing for a key to ignore. Both readers use this matcher.
std::optional<std::size_t> advanced_flags_field(std::string_view key);
inline std::optional<std::size_t> advanced_flags_value_field(std::string_view key) {
  return advanced_flags_field(key);
}

std::string advanced_flags_serialize(const AdvancedFlags& flags);
JsonValue advanced_flags_to_value(const AdvancedFlags& flags);
// The diagnostics form: the private key is never written into a support package.
std::string advanced_flags_write_pretty(const AdvancedFlags& flags);

}  // namespace qrb::ipc
