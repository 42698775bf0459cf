#include "qrb/context/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace qrb::context {
namespace {

TEST(PermissionTable, HoldsTheGrantedSetSortedAndOnlyForMain) {
  PermissionTable t;
  ASSERT_EQ(t.entries().size(), 102u);
  std::set<std::string> modules;
  for (std::size_t i = 0; i < t.entries().size(); ++i) {
    const auto& e = t.entries()[i];
    modules.insert(std::string(e.module));
    EXPECT_EQ(e.window_pattern, "main");
    if (i > 0) {
      const auto& p = t.entries()[i - 1];
      EXPECT_TRUE(p.module < e.module || (p.module == e.module && p.command < e.command)) << e.command;
    }
  }
  EXPECT_EQ(modules, (std::set<std::string>{"app", "event", "image", "menu", "path", "resources", "tray",
                                            "updater", "webview", "window"}));
}

TEST(PermissionTable, ChecksEachCallByWindowOriginAndName) {
  PermissionTable t;
  struct Case {
    const char* window;
    bool local;
    const char* name;
    PermissionVerdict want;
  };
  const Case cases[] = {
      {"main", true, "updater|check", PermissionVerdict::Allowed},
      {"main", true, "updater|download_and_install", PermissionVerdict::Allowed},
      {"main", true, "window|set_theme", PermissionVerdict::Allowed},
      {"main", true, "event|emit", PermissionVerdict::Allowed},
      {"main", true, "window|is_visible", PermissionVerdict::Allowed},
      // Changing window commands other than the theme are not granted.
      {"main", true, "window|set_size", PermissionVerdict::NotGranted},
      {"main", true, "window|close", PermissionVerdict::NotGranted},
      // Notifications are raised by the native side only.
      {"main", true, "notification|notify", PermissionVerdict::NotGranted},
      {"main", true, "notification|is_permission_granted", PermissionVerdict::NotGranted},
      {"other", true, "updater|check", PermissionVerdict::NotGranted},
      {"main", false, "updater|check", PermissionVerdict::RemoteOrigin},
      {"main", false, "window|set_theme", PermissionVerdict::RemoteOrigin},
      {"main", true, "set_theme", PermissionVerdict::UnknownCommand},
      {"main", true, "window|", PermissionVerdict::NotGranted},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t.check(c.window, c.local, c.name), c.want) << c.window << " " << c.name;
}

TEST(GlobMatch, MatchesLabels) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("ma*", "main"));
  EXPECT_TRUE(glob_match("m?in", "main"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_FALSE(glob_match("?", ""));
}

}  // namespace
}  // namespace qrb::context
