/*
 * Sorts a bridge call by its arguments, then its kind, then its right to run, and returns the
 * first refusal met; it runs nothing itself. Arguments come first, so a malformed call gets the
 * same refusal whatever its kind or origin.
 */
#include "qrb/appcore/call_routing.hpp"

#include "qrb/config/json_codec.hpp"
#include "qrb/config/json_text.hpp"

namespace qrb::appcore {

using config::json_string;

CallRoute route_call(const context::PermissionTable& table, std::string_view kind, std::string_view name,
                     std::string_view args_json, bool local_origin) {
  // Empty text counts as {}, so a call without arguments passes, while "[]" or "null" is refused
  // below.
  auto args = config::parse_json(args_json.empty() ? std::string_view("{}") : args_json);
  if (!args || !args->is_object())
    return {CallRoute::Kind::Refused,
            json_string("invalid args for command " + std::string(name) + ": expected an object")};
  if (kind == "cmd") {
    // Only the program's own pages ever reach the backend.
    if (!local_origin)
      return {CallRoute::Kind::Refused,
              json_string(std::string(name) +
                          " not allowed on this origin: only the program's own pages may call it")};
    return {CallRoute::Kind::Program, {}};
  }
  if (kind == "plugin") {
    auto verdict = table.check("main", local_origin, name);
    if (verdict != context::PermissionVerdict::Allowed)
      return {CallRoute::Kind::Refused, json_string(context::permission_refusal_text(verdict, name))};
    return {CallRoute::Kind::Plugin, {}};
  }
  // Kinds are compared exactly, so "CMD" ends here too.
  return {CallRoute::Kind::Refused, json_string("unknown call kind " + std::string(kind))};
}

}  // namespace qrb::appcore
