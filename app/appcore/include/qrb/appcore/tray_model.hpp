#pragma once
// The tray's menu and tooltip as data, rebuilt from the instance list on every refresh.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrb::appcore {

struct TrayEntry {
  std::string id;
  std::string name;
  bool running = false;
  bool needs_attention = false;
};

struct TrayItem {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool separator() const { return id.empty(); }
};

struct TrayMenu {
  std::vector<TrayItem> items;  // top to bottom
  int running = 0;              // M
  int attention = 0;            // N
};

TrayMenu build_tray_menu(const std::vector<TrayEntry>& entries);
std::string tray_tooltip(int attention, int running, bool window_hidden);

struct TrayAction {
  std::string verb;  // "start" or "stop"
  std::string instance_id;
  friend bool operator==(const TrayAction&, const TrayAction&) = default;
};
std::optional<TrayAction> parse_tray_menu_id(std::string_view id);

inline constexpr std::string_view kTrayDefaultTooltip = "Quorbel · EasyTier 组网管理";

}  // namespace qrb::appcore
