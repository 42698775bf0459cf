#include "qrb/appcore/tray_model.hpp"

#include <gtest/gtest.h>

namespace qrb::appcore {
namespace {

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
  EXPECT_FALSE(m.items[2].enabled);
  EXPECT_TRUE(m.items[0].enabled && m.items[4].enabled);
  EXPECT_EQ(tray_tooltip(m.attention, m.running, false), "Quorbel · EasyTier 组网管理");
}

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
  EXPECT_EQ(m.running, 2);
  EXPECT_EQ(m.attention, 2);
}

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
  EXPECT_EQ(parse_tray_menu_id("stop:a:b"), (TrayAction{"stop", "a:b"}));
  EXPECT_EQ(parse_tray_menu_id("stop:"), (TrayAction{"stop", ""}));
  for (const char* none : {"show", "quit", "no-instance", "restart:abc", "Start:abc", ":abc", ""})
    EXPECT_FALSE(parse_tray_menu_id(none)) << none;
}

}  // namespace
}  // namespace qrb::appcore
