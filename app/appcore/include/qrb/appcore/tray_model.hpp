#pragma once
// The tray's menu and tooltip as data, rebuilt from the instance list on every refresh.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/ipc/backend_event.hpp"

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

// The tray lists the instances again when what it shows may have changed: after a command that
// creates, changes, starts, stops or removes an instance, after a released batch of the
// collector's that holds a status change, on showing and hiding the window and after its own
// actions. Otherwise it sleeps, listing only once in a while (kTrayQuietRefreshMs) in case a
// change came another way.
bool command_changes_tray(std::string_view command);
bool batch_changes_tray(const std::vector<ipc::BackendEvent>& batch);
inline constexpr std::int64_t kTrayQuietRefreshMs = 30000;

inline constexpr std::string_view kTrayDefaultTooltip = "Quorbel · EasyTier 组网管理";

}  // namespace qrb::appcore
