/*
 * Checks the tray as plain data, with no desktop behind it: the menu built from the instance rows,
 * the tooltip, the way back from a clicked item's id to an action, and the filters that decide
 * when the tray must be refreshed. build_tray_menu also counts the running rows and those needing
 * attention, and tray_tooltip takes these counts. An item id such as "stop:a1" is the only link
 * between the menu and parse_tray_menu_id, so both must keep the same format.
 */
#include "qrb/appcore/tray_model.hpp"

#include <gtest/gtest.h>

namespace qrb::appcore {
namespace {

// Reduces a menu to pairs of id and text, with separators as "---", so that order and wording are
// compared in one go. The enabled flag is lost here and needs its own check.
std::vector<std::pair<std::string, std::string>> flat(const TrayMenu& m) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& i : m.items) out.emplace_back(i.id, i.separator() ? "---" : i.text);
  return out;
}

TEST(TrayMenu, EmptyListShowsTheDisabledPlaceholder) {
  auto m = build_tray_menu({});
  EXPECT_EQ(flat(m), (std::vector<std::pair<std::string, std::string>>{{"show", "显示主窗口"},
                                                                       {"", "---"},
                                                                       {"no-instance", "（暂无实例）"},
                                                                       {"", "---"},
                                                                       {"quit", "退出 Quorbel"}}));
  // Index 2 is the placeholder, between the two separators; 0 and 4 are show and quit, which stay
  // usable without instances.
  EXPECT_FALSE(m.items[2].enabled);
  EXPECT_TRUE(m.items[0].enabled && m.items[4].enabled);
  EXPECT_EQ(tray_tooltip(m.attention, m.running, false), "Quorbel · EasyTier 组网管理");
}

// The first flag picks the verb, stop or start, and the second puts the warning sign in front.
// With only the second set, as for beta, the word becomes retry while the id stays "start:".
TEST(TrayMenu, EachStateGetsItsVerbSymbolAndWord) {
  auto m = build_tray_menu({{"a1", "alpha", true, false},
                            {"b2", "beta", false, true},
                            {"c3", "gamma", false, false},
                            {"d4", "delta:x", true, true}});
  EXPECT_EQ(flat(m), (std::vector<std::pair<std::string, std::string>>{{"show", "⚠ 查看 2 个需要处理的实例"},
                                                                       {"", "---"},
                                                                       {"stop:a1", "■ 停止 · alpha"},
                                                                       {"start:b2", "⚠ 重试 · beta"},
                                                                       {"start:c3", "▶ 启动 · gamma"},
                                                                       {"stop:d4", "⚠ 停止 · delta:x"},
                                                                       {"", "---"},
                                                                       {"quit", "退出 Quorbel"}}));
  // alpha and delta:x run; beta and delta:x need attention. A row with both flags counts in both
  // numbers.
  EXPECT_EQ(m.running, 2);
  EXPECT_EQ(m.attention, 2);
}

// Attention comes before everything else, then the hidden window, then the running count. With {0,
// 3, true} the three running instances go unmentioned because the window is hidden.
TEST(TrayMenu, TooltipByAttentionVisibilityAndRunning) {
  struct Case {
    int n, m;
    bool hidden;
    const char* want;
  };
  const Case cases[] = {
      {1, 0, true, "Quorbel · 1 个实例需要处理，右键查看"},
      {1, 3, false, "Quorbel · 1 个实例需要处理"},
      {0, 3, true, "Quorbel · 仍在后台运行，右键可退出"},
      {0, 0, true, "Quorbel · 仍在后台运行，右键可退出"},
      {0, 2, false, "Quorbel · 2 个实例运行中"},
      {0, 0, false, "Quorbel · EasyTier 组网管理"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_tooltip(c.n, c.m, c.hidden), c.want) << c.n << c.m << c.hidden;
}

TEST(TrayMenu, ParsesItemIds) {
  EXPECT_EQ(parse_tray_menu_id("start:abc"), (TrayAction{"start", "abc"}));
  // The split is at the first colon, so the rest, colons included, is the instance id. An empty id
  // still parses, while an unknown or differently cased verb does not.
  EXPECT_EQ(parse_tray_menu_id("stop:a:b"), (TrayAction{"stop", "a:b"}));
  EXPECT_EQ(parse_tray_menu_id("stop:"), (TrayAction{"stop", ""}));
  for (const char* none : {"show", "quit", "no-instance", "restart:abc", "Start:abc", ":abc", ""})
    EXPECT_FALSE(parse_tray_menu_id(none)) << none;
}

// The tray sleeps unless what it shows may have changed: the commands that change an instance's
// row, and a batch holding a status change; reads and the metrics of a quiet pass do not wake it.
TEST(TrayMenu, OnlyChangesOfItsRowsAskForARefresh) {
  for (const char* changing : {"create_instance", "update_instance", "start_instance", "stop_instance",
                               "restart_instance", "remove_instance"})
    EXPECT_TRUE(command_changes_tray(changing)) << changing;
  for (const char* reading :
       {"list_instances", "dashboard_summary", "instance_metrics", "get_settings", "start_instance "})
    EXPECT_FALSE(command_changes_tray(reading)) << reading;

  ipc::InstanceView view;
  view.id = "a1";
  const auto status = ipc::instance_event(view);
  const auto metrics = ipc::metrics_event(ipc::MetricsTick{});
  const auto topology = ipc::topology_event("a1", {});
  const auto fault = ipc::fault_event("a1", config::ApiError::make("E4001", "m", "h"));
  EXPECT_FALSE(batch_changes_tray({}));
  // A fault event alone doesn't wake the tray; the row's change has to arrive as an instance
  // event.
  EXPECT_FALSE(batch_changes_tray({metrics, topology, fault}));
  // One status event is enough, also when it isn't the first in the batch.
  EXPECT_TRUE(batch_changes_tray({metrics, status}));
}

}  // namespace
}  // namespace qrb::appcore
