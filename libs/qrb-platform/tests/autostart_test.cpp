/*
 * Checks the desktop entry that starts the program at login, first as text and then as a file. The
 * text tests feed program paths to autostart_entry_text and look at the Exec line it builds or at
 * its refusal. The file test switches autostart on and off in a temporary config folder and
 * expects both directions to be repeatable. The last test checks how the config folder itself is
 * chosen from the environment.
 */
#include "qrb/platform/autostart.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace qrb::platform {
namespace {

namespace fs = std::filesystem;

TEST(AutostartEntry, ExecQuotesAndEscapesThePath) {
  // Example: one backslash in the path becomes two by quoting and four by the string value's
  // doubling.
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/bin/quorbel", R"(Exec="/usr/bin/quorbel")"},
      {"/opt/my apps/quorbel", R"(Exec="/opt/my apps/quorbel")"},
      // Inside quotes `"`, `` ` ``, `$` and `\` take a backslash, then every backslash is
      // doubled for the string value; `%` is doubled for the field codes.
      {R"(/opt/a"b/q)", R"(Exec="/opt/a\\"b/q")"},
      {"/opt/$HOME/q", R"(Exec="/opt/\\$HOME/q")"},
      {"/opt/`x`/q", R"(Exec="/opt/\\`x\\`/q")"},
      {R"(/opt/back\slash/q)", R"(Exec="/opt/back\\\\slash/q")"},
      {"/opt/100%/q", R"(Exec="/opt/100%%/q")"},
  };
  for (const auto& c : cases) {
    auto text = autostart_entry_text(c.path);
    ASSERT_TRUE(text) << c.path;
    // The newlines on both sides make this a match of a whole line, so trailing text after the
    // closing quote would fail.
    EXPECT_NE(text->find(std::string("\n") + c.exec + "\n"), std::string::npos) << *text;
    EXPECT_EQ(text->rfind("[Desktop Entry]\nType=Application\nName=Quorbel\n", 0), 0u);
  }
}

TEST(AutostartEntry, RefusesControlCharacters) {
  // An unrefused newline would end the Exec line and let the rest of the path become a key of its
  // own.
  for (const char* p : {"/opt/a\nExec=/bin/evil", "/opt/a\tb", "/opt/\x7f"})
    EXPECT_FALSE(autostart_entry_text(p)) << p;
}

TEST(AutostartEntry, OnWritesTheEntryAndOffRemovesIt) {
  char tmpl[] = "/tmp/qrb-autostart-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
  const fs::path root = ::mkdtemp(tmpl);
  const fs::path entry = autostart_entry_path(root);
  EXPECT_EQ(entry, root / "autostart" / "quorbel.desktop");

  ASSERT_TRUE(set_autostart(true, "/usr/bin/quorbel", root));
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, autostart_entry_text("/usr/bin/quorbel").value());
  ASSERT_TRUE(set_autostart(true, "/usr/bin/quorbel", root));  // twice: still one entry

  ASSERT_TRUE(set_autostart(false, "/usr/bin/quorbel", root));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(set_autostart(false, "/usr/bin/quorbel", root));  // nothing to remove is success

  // A path with a control character writes nothing.
  EXPECT_FALSE(set_autostart(true, "/opt/a\nb", root));
  EXPECT_FALSE(fs::exists(entry));
  fs::remove_all(root);
}

TEST(AutostartEntry, ConfigFolderFollowsXdg) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/qrb-xdg-cfg", 1);
  EXPECT_EQ(xdg_config_home().value(), fs::path("/tmp/qrb-xdg-cfg"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_CONFIG_HOME is ignored, and the folder falls back to .config under HOME.
  EXPECT_EQ(xdg_config_home().value(), fs::path("/home/someone/.config"));
}

}  // namespace
}  // namespace qrb::platform
