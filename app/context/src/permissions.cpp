#include "qrb/context/permissions.hpp"

#include <algorithm>
#include <initializer_list>

namespace qrb::context {
namespace {

struct ModuleGrant {
  std::string_view module;
  std::initializer_list<std::string_view> commands;
};

// The default sets of the shell's core modules, the theme call of the window module and the
// updater's default set. Nothing of the notification module is granted: notifications are
// raised by the native side only.
const std::initializer_list<ModuleGrant> kGrants = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
      "supports_multiple_windows", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "bundled_program_path", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
      "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
      "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
      "show_menu"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "set_theme",
      "theme",
      "title"}},
};

}  // namespace

PermissionTable::PermissionTable() {
  for (const auto& g : kGrants)
    for (auto c : g.commands) entries_.push_back({g.module, c, "main"});
  std::sort(entries_.begin(), entries_.end(), [](const PermissionEntry& a, const PermissionEntry& b) {
    return a.module != b.module ? a.module < b.module : a.command < b.command;
  });
}

PermissionVerdict PermissionTable::check(std::string_view window_label, bool local_origin,
                                         std::string_view name) const {
  auto bar = name.find('|');
  if (bar == std::string_view::npos) return PermissionVerdict::UnknownCommand;
  auto module = name.substr(0, bar), command = name.substr(bar + 1);
  if (!local_origin) return PermissionVerdict::RemoteOrigin;
  auto it =
      std::lower_bound(entries_.begin(), entries_.end(), std::pair{module, command},
                       [](const PermissionEntry& e, const std::pair<std::string_view, std::string_view>& k) {
                         return e.module != k.first ? e.module < k.first : e.command < k.second;
                       });
  if (it == entries_.end() || it->module != module || it->command != command)
    return PermissionVerdict::NotGranted;
  return glob_match(it->window_pattern, window_label) ? PermissionVerdict::Allowed
                                                      : PermissionVerdict::NotGranted;
}

std::string permission_refusal_text(PermissionVerdict v, std::string_view name) {
  std::string n(name);
  switch (v) {
    case PermissionVerdict::Allowed:
      return {};
    case PermissionVerdict::UnknownCommand:
      return "command " + n + " not found";
    case PermissionVerdict::NotGranted:
      return n + " not allowed. Permissions associated with this command: none granted to window main";
    case PermissionVerdict::RemoteOrigin:
      return n + " not allowed on this origin: only the program's own pages may call it";
  }
  return {};
}

bool glob_match(std::string_view p, std::string_view t) {
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi, ++ti;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace qrb::context
