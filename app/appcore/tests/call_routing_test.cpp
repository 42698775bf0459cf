/*
 * Passes a table of calls through route_call and checks where each one goes. A command from a
 * local page goes to the program even when no such command exists, a plugin call passes only if
 * the permission table allows it, and a foreign origin, malformed arguments or an unknown kind is
 * refused.
 */
#include "qrb/appcore/call_routing.hpp"

#include <gtest/gtest.h>

namespace qrb::appcore {
namespace {

using K = CallRoute::Kind;

TEST(CallRouting, ProgramCommandsSkipThePermissionTablePluginsDoNot) {
  context::PermissionTable t;
  struct Case {
    const char* kind;
    const char* name;
    const char* args;
    bool local;
    K want;
    const char* refusal;
  };
  // Empty arguments are accepted for a command, while an array or a lone brace is not. A null
  // refusal leaves the exact wording open.
  const Case cases[] = {
      {"cmd", "list_instances", "{}", true, K::Program, ""},
      {"cmd", "no_such_command", "{}", true, K::Program, ""},  // the command layer answers not found
      {"cmd", "start_instance", "", true, K::Program, ""},
      {"cmd", "start_instance", "{\"instanceId\":\"x\"}", false, K::Refused,
       "\"start_instance not allowed on this origin: only the program's own pages may call it\""},
      {"plugin", "updater|check", "{}", true, K::Plugin, ""},
      {"plugin", "window|set_theme", "{\"theme\":null}", true, K::Plugin, ""},
      {"plugin", "window|set_size", "{}", true, K::Refused, nullptr},
      {"plugin", "notification|notify", "{}", true, K::Refused, nullptr},
      {"plugin", "updater|check", "{}", false, K::Refused, nullptr},
      {"cmd", "list_instances", "[]", true, K::Refused,
       "\"invalid args for command list_instances: expected an object\""},
      {"cmd", "list_instances", "{", true, K::Refused, nullptr},
      {"other", "list_instances", "{}", true, K::Refused, "\"unknown call kind other\""},
  };
  for (const auto& c : cases) {
    auto r = route_call(t, c.kind, c.name, c.args, c.local);
    EXPECT_EQ(r.kind, c.want) << c.kind << " " << c.name << " " << c.args;
    if (c.want == K::Refused) {
      // The refusal is itself JSON text, a quoted string, so it begins with a quote whatever its
      // wording.
      EXPECT_TRUE(r.refusal_json.starts_with("\"")) << r.refusal_json;
      if (c.refusal) {
        EXPECT_EQ(r.refusal_json, c.refusal);
      }
    }
  }
}

}  // namespace
}  // namespace qrb::appcore
