// The application and window commands through the harness, with the recording shell in
// place of the window, the exit path and the system tools.
#include <gtest/gtest.h>

#include "harness_client.hpp"

namespace qrb::commands::testing {
namespace {

class AppCommands : public HarnessTest {};

TEST_F(AppCommands, QuitWritesOneLogLineAndQuitAndStopAllNone) {
  auto quit = h().send(R"({"cmd":"quit_app"})");
  EXPECT_EQ(quit.bytes, "null");
  EXPECT_EQ(quit.shell, (std::vector<std::string>{"log INFO 用户退出程序（托盘/顶栏）", "request_quit"}));
  auto all = h().send(R"({"cmd":"quit_and_stop_all"})");
  EXPECT_EQ(all.bytes, "null");
  // `shell` holds the lines of this exchange alone; otherwise the earlier log line and
  // request_quit would show up here too.
  EXPECT_EQ(all.shell, (std::vector<std::string>{"request_quit"}));
  auto hide = h().send(R"({"cmd":"hide_main_window"})");
  EXPECT_EQ(hide.bytes, "null");
  EXPECT_EQ(hide.shell, (std::vector<std::string>{"hide_main_window"}));
}

TEST_F(AppCommands, RestartElevatedPassesTheTakeoverArgument) {
  auto r = h().send(R"({"cmd":"restart_elevated"})");
  ASSERT_TRUE(r.ok);
  // An assertion, because the lines below index into the list.
  ASSERT_EQ(r.shell.size(), 3u);
  EXPECT_EQ(r.shell[0], "log INFO 请求以管理员身份重启");
  // The process id after the equals sign differs on each run, so just the prefix is compared.
  EXPECT_EQ(r.shell[1].rfind("run_elevated --quorbel-takeover-pid=", 0), 0u);
  // "run_elevated" takes positions 0 to 11 and the space after it is 12, so a space found from 13
  // on would mean a second argument.
  EXPECT_EQ(r.shell[1].find(' ', 13), std::string::npos) << "exactly one argument: " << r.shell[1];
  EXPECT_EQ(r.shell[2], "delayed_exit");
}

TEST_F(AppCommands, DeclinedElevationKeepsRunning) {
  // The part before the first colon names the call that fails; the rest, colon included, is the
  // error text that reappears in `detail`.
  start({"--fail", "run_elevated:pkexec: dismissed"});
  auto r = h().send(R"({"cmd":"restart_elevated"})");
  EXPECT_EQ(
      r.bytes,
      R"({"code":"E5001","detail":"elevation failed: pkexec: dismissed","hint":"以管理员身份重新启动 Quorbel","message":"需要管理员权限"})");
  // The refused call is itself the last line recorded, so no delayed_exit followed it.
  EXPECT_EQ(r.shell.back().rfind("run_elevated ", 0), 0u);  // no delayed exit
}

TEST_F(AppCommands, FoldersAndPages) {
  // The harness was given no log file here, so there is no folder to open and the command fails
  // before reaching the shell's open_folder.
  EXPECT_EQ(
      call(R"({"cmd":"open_logs_dir"})"),
      R"(err {"code":"B1900","detail":"日志目录未初始化（数据目录不可用）","hint":"重试一次；若持续出现请导出日志","message":"内部错误"})");
  auto diag = h().send(R"({"cmd":"open_diagnostics_dir"})");
  EXPECT_EQ(diag.bytes, "null");
  EXPECT_EQ(diag.shell, (std::vector<std::string>{"open_folder " + (home_ / "diagnostics").string()}));
  EXPECT_FALSE(fs::exists(home_ / "diagnostics"));  // opened, not created
  auto page = h().send(R"({"cmd":"open_releases_page"})");
  EXPECT_EQ(page.bytes, "null");
  ASSERT_EQ(page.shell.size(), 1u);
  EXPECT_EQ(page.shell[0].rfind("open_url https://", 0), 0u);
  EXPECT_NE(page.shell[0].find("/releases/latest"), std::string::npos);
}

TEST_F(AppCommands, ToolFailuresAreInternalErrorsWithTheirText) {
  // Two failures are registered at once. The folder error arrives with "archive error: " in front
  // of it, the link error with its text unchanged.
  start({"--log-file", (home_ / "logs" / "app-2026-12-31.log").string(), "--fail",
         "open_folder:打开目录失败：no xdg-open", "--fail", "open_url:打开链接失败：no browser"});
  EXPECT_EQ(
      call(R"({"cmd":"open_logs_dir"})"),
      R"(err {"code":"B1900","detail":"archive error: 打开目录失败：no xdg-open","hint":"重试一次；若持续出现请导出日志","message":"内部错误"})");
  EXPECT_EQ(
      call(R"({"cmd":"open_releases_page"})"),
      R"(err {"code":"B1900","detail":"打开链接失败：no browser","hint":"重试一次；若持续出现请导出日志","message":"内部错误"})");
}

TEST_F(AppCommands, LogFolderIsTheLogFilesFolder) {
  start({"--log-file", (home_ / "logs" / "app-2026-12-31.log").string()});
  auto r = h().send(R"({"cmd":"open_logs_dir"})");
  EXPECT_EQ(r.bytes, "null");
  // The file name is cut off: the folder above the log file is what gets opened.
  EXPECT_EQ(r.shell, (std::vector<std::string>{"open_folder " + (home_ / "logs").string()}));
}

}  // namespace
}  // namespace qrb::commands::testing
