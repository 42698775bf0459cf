/*
 * Builds the tray's menu and tooltip from the instance list and reads a clicked item's id back
 * into an action. build_tray_menu writes ids such as "start:abc" and parse_tray_menu_id splits
 * them, so the two must keep the same form. The two predicates at the top tell which commands and
 * event batches concern the tray.
 */
#include "qrb/appcore/tray_model.hpp"

#include <algorithm>

namespace qrb::appcore {

bool command_changes_tray(std::string_view command) {
  static constexpr std::string_view kChanging[] = {"create_instance", "update_instance",  "start_instance",
                                                   "stop_instance",   "restart_instance", "remove_instance"};
  return std::find(std::begin(kChanging), std::end(kChanging), command) != std::end(kChanging);
}

bool batch_changes_tray(const std::vector<ipc::BackendEvent>& batch) {
  return std::any_of(batch.begin(), batch.end(), [](const ipc::BackendEvent& e) {
    return std::holds_alternative<ipc::InstanceEvent>(e.body);
  });
}

TrayMenu build_tray_menu(const std::vector<TrayEntry>& entries) {
  TrayMenu m;
  // Counted in a pass of its own because the first menu item already shows the attention total.
  for (const auto& e : entries) {
    m.running += e.running ? 1 : 0;
    m.attention += e.needs_attention ? 1 : 0;
  }
  m.items.push_back({"show", m.attention == 0
                                 ? "显示主窗口"
                                 : "⚠ 查看 " + std::to_string(m.attention) + " 个需要处理的实例"});
  m.items.push_back({});
  for (const auto& e : entries) {
    // The verb depends on running alone. A stopped instance that needs attention is labelled as a
    // retry, yet its id still begins with "start:".
    const std::string verb = e.running ? "stop" : "start";
    const std::string symbol = e.needs_attention ? "⚠" : e.running ? "■" : "▶";
    const std::string word = e.running ? "停止" : e.needs_attention ? "重试" : "启动";
    m.items.push_back({verb + ":" + e.id, symbol + " " + word + " · " + e.name});
  }
  if (entries.empty()) m.items.push_back({"no-instance", "（暂无实例）", false});
  m.items.push_back({});
  m.items.push_back({"quit", "退出 Quorbel"});
  return m;
}

// The order of the tests is the priority: attention, then hidden, then running. With 2 needing
// attention and 3 running, only the 2 are mentioned.
std::string tray_tooltip(int attention, int running, bool hidden) {
  if (attention > 0 && hidden) return "Quorbel · " + std::to_string(attention) + " 个实例需要处理，右键查看";
  if (attention > 0) return "Quorbel · " + std::to_string(attention) + " 个实例需要处理";
  if (hidden) return "Quorbel · 仍在后台运行，右键可退出";
  if (running > 0) return "Quorbel · " + std::to_string(running) + " 个实例运行中";
  return std::string(kTrayDefaultTooltip);
}

std::optional<TrayAction> parse_tray_menu_id(std::string_view id) {
  auto colon = id.find(':');
  // Ids without a colon, such as "show" or "quit", are no instance action. The split is at the
  // first colon, so "stop:a:b" gives the instance id "a:b".
  if (colon == std::string_view::npos) return std::nullopt;
  auto verb = id.substr(0, colon);
  if (verb != "start" && verb != "stop") return std::nullopt;
  return TrayAction{std::string(verb), std::string(id.substr(colon + 1))};
}

}  // namespace qrb::appcore
