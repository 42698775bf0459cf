/*
 * Turns starting at login on or off by writing or removing a desktop entry in the user's
 * configuration folder. The one-argument set_autostart finds that folder and the running program,
 * then hands both to the other overload, which builds the text and writes the file.
 */
#include "qrb/platform/autostart.hpp"

#include <system_error>

#include "qrb/platform/env.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/own_program.hpp"

namespace qrb::platform {

namespace fs = std::filesystem;

fs::path autostart_entry_path(const fs::path& config_home) {
  return config_home / "autostart" / "quorbel.desktop";
}

Result<fs::path, std::string> xdg_config_home() {
  // An unset, empty or relative value is passed over, and HOME is tried next.
  if (auto x = env_var("XDG_CONFIG_HOME"); x && !x->empty() && fs::path(*x).is_absolute())
    return fs::path(*x);
  if (auto h = env_var("HOME"); h && !h->empty() && fs::path(*h).is_absolute())
    return fs::path(*h) / ".config";
  return fail(std::string("neither XDG_CONFIG_HOME nor HOME names an absolute folder"));
}

Result<std::string, std::string> autostart_entry_text(std::string_view program) {
  // Quoting rule of Exec: inside double quotes, `"`, `` ` ``, `$` and `\` take a backslash;
  // `%` is doubled (field codes). The string-value rule then doubles every backslash.
  std::string arg = "\"";
  // Unsigned, so UTF-8 bytes from 0x80 up are not negative and pass the control-character test.
  for (unsigned char c : program) {
    if (c < 0x20 || c == 0x7f) return fail(std::string("program path contains a control character"));
    if (c == '"' || c == '`' || c == '$') arg += "\\\\";
    // Three here and the character itself below make four: two for the quoting rule, each doubled
    // by the string rule.
    if (c == '\\') arg += "\\\\\\";
    if (c == '%') arg += '%';
    arg += static_cast<char>(c);
  }
  arg += '"';
  return "[Desktop Entry]\nType=Application\nName=Quorbel\nExec=" + arg +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Result<void, std::string> set_autostart(bool on, const fs::path& program, const fs::path& config_home) {
  const fs::path entry = autostart_entry_path(config_home);
  std::error_code ec;
  if (!on) {
    // remove answers false without an error when there is no entry, so switching off twice
    // succeeds.
    if (fs::remove(entry, ec) || !ec) return {};
    return fail(display_path(entry) + ": " + error_text(ec));
  }
  // Built before the disk is touched, so a refused path leaves an existing entry as it was.
  QRB_ASSIGN(auto text, autostart_entry_text(program.native()));
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return fail(display_path(entry.parent_path()) + ": " + error_text(ec));
  if (auto f = write_file_atomic(entry, text, 0644))
    return fail(display_path(f.path) + ": " + error_text(f.ec));
  return {};
}

Result<void, std::string> set_autostart(bool on) {
  QRB_ASSIGN(auto home, xdg_config_home());
  std::error_code ec;
  const fs::path program = own_program(ec);
  if (ec) return fail("/proc/self/exe: " + error_text(ec));
  return set_autostart(on, program, home);
}

}  // namespace qrb::platform
