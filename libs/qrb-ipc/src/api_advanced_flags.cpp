/*
 * Reads the advanced flags from a JSON object or array and writes them out again, leaving the
 * field work to the config codec. Both readers check the JSON shape first, then fill a
 * default-built struct and return it only when the codec succeeds, so a caller gets a complete set
 * of flags or an error text.
 */
#include "qrb/ipc/api_advanced_flags.hpp"

namespace qrb::ipc {

using FlagsCodec = config::json_detail::Codec<AdvancedFlags>;

Result<AdvancedFlags, std::string> advanced_flags_visit_map(const JsonValue& object) {
  AdvancedFlags flags;
  std::string err;
  if (!object.is_object()) return fail(config::json_detail::invalid_type(object, "struct AdvancedFlags"));
  if (!FlagsCodec::read_object(object, flags, err)) return fail(std::move(err));
  return flags;
}

Result<AdvancedFlags, std::string> advanced_flags_visit_seq(const JsonValue& array) {
  AdvancedFlags flags;
  std::string err;
  if (!array.is_array()) return fail(config::json_detail::invalid_type(array, "struct AdvancedFlags"));
  if (!FlagsCodec::read_array(array, flags, err)) return fail(std::move(err));
  return flags;
}

// Gives the position of the key in the order for_each_field visits, or nullopt for an unknown key.
// The counter advances on fields after a match too, and the first match is kept.
std::optional<std::size_t> advanced_flags_field(std::string_view key) {
  std::optional<std::size_t> found;
  std::size_t i = 0;
  config::for_each_field<AdvancedFlags>([&](const auto& fd) {
    if (!found && fd.key == key) found = i;
    ++i;
  });
  return found;
}

std::string advanced_flags_serialize(const AdvancedFlags& flags) { return config::to_json_compact(flags); }

JsonValue advanced_flags_to_value(const AdvancedFlags& flags) { return config::to_json_value(flags); }

std::string advanced_flags_write_pretty(const AdvancedFlags& flags) {
  // Blanked here as well as by the declaration, so a support package never carries the key.
  AdvancedFlags shown = flags;
  shown.local_private_key.clear();
  return config::to_json_pretty(shown);
}

}  // namespace qrb::ipc
