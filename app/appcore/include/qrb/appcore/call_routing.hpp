#pragma once
// Where one call of the page's bridge goes: a program command, a command of the shell's own
// modules, or a refusal in the shell's own words (a JSON string).
#include <string>
#include <string_view>

#include "qrb/context/permissions.hpp"

namespace qrb::appcore {

struct CallRoute {
  enum class Kind { Program, Plugin, Refused } kind = Kind::Refused;
  std::string refusal_json;  // a JSON string, for Refused
};

// `args_json` must be a JSON object. Plugin calls are checked against the permission table for
// window `main`; program commands never are.
CallRoute route_call(const context::PermissionTable& table, std::string_view kind, std::string_view name,
                     std::string_view args_json, bool local_origin);

}  // namespace qrb::appcore
