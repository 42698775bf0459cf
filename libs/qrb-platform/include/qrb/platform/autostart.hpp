#pragma once
// Starting the program when the user logs in: an XDG autostart entry
// ${XDG_CONFIG_HOME:-$HOME/.config}/autostart/quorbel.desktop, written atomically or removed.
#include <filesystem>
#include <string>
#include <string_view>

#include "qrb/platform/result.hpp"

namespace qrb::platform {

// The entry's path under `config_home` (the XDG configuration folder).
std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home);

// ${XDG_CONFIG_HOME:-$HOME/.config}; fails when neither is set to an absolute path.
Result<std::filesystem::path, std::string> xdg_config_home();

// The desktop entry that starts `program`. The path is written as one quoted Exec argument,
// escaped as the desktop-entry format requires; control characters are refused.
Result<std::string, std::string> autostart_entry_text(std::string_view program);

// Writes (on) or removes (off) the entry for `program`; removing an absent entry succeeds.
// The error is the cause's text.
Result<void, std::string> set_autostart(bool on, const std::filesystem::path& program,
                                        const std::filesystem::path& config_home);

// The same for the running program in the user's configuration folder.
Result<void, std::string> set_autostart(bool on);

}  // namespace qrb::platform
