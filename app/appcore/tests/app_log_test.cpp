/*
 * Checks the daily log against a temporary home and a clock moved by hand: how the file name
 * follows from the start time, what pruning deletes, which lines reach the disk and what a dying
 * process leaves behind. Pruning goes by modification time, which touch sets to made-up ages. In
 * the append test each log goes out of scope before its file is compared as a whole.
 */
#include "qrb/appcore/app_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "qrb/testing/clocks.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::appcore {
namespace {

namespace fs = std::filesystem;

class AppLogTest : public config::testing::TempHome {};
using AppLogDeathTest = AppLogTest;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr std::int64_t kNow = 1'780'000'000;  // 2026-05-28T20:26:40Z

void touch(const fs::path& p, std::int64_t unix_seconds) {
  // The temporary stream closes at the end of this statement, so its write cannot replace the time
  // set below.
  std::ofstream(p) << "x";
  auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
  fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

TEST(AppLog, FileNameFromTheStartDay) {
  EXPECT_EQ(app_log_file_name("2026-03-01T08:15:02Z"), "app-2026-03-01.log");
  // Too short to hold a full day, so a fixed name takes its place.
  EXPECT_EQ(app_log_file_name("2026-03"), "app-unknown.log");
}

TEST_F(AppLogTest, PrunesOnlyOldAppLogs) {
  const auto day = 86'400;
  // The cutoff lies seven days, 604,800 s, before kNow: eight days is past it, six is not. The
  // other old entries stay for a capital letter, another extension, another prefix or being a
  // folder.
  touch(root_ / "app-2026-01-01.log", kNow - 8 * day);
  touch(root_ / "app-2026-01-03.log", kNow - 6 * day);
  touch(root_ / "app-edge.log", kNow - 7 * day);  // exactly at the cutoff: kept
  touch(root_ / "App-2026-01-01.log", kNow - 30 * day);
  touch(root_ / "app-2026-01-01.txt", kNow - 30 * day);
  touch(root_ / "notes.log", kNow - 30 * day);
  fs::create_directory(root_ / "app-dir.log");
  touch(root_ / "app-dir.log" / "inner", kNow);
  // Set after the inner file is made, as adding an entry renews the folder's own time.
  fs::last_write_time(root_ / "app-dir.log",
                      std::chrono::file_clock::from_sys(
                          std::chrono::system_clock::time_point(std::chrono::seconds(kNow - 9 * day))));
  prune_app_logs(root_, kNow);
  EXPECT_FALSE(fs::exists(root_ / "app-2026-01-01.log"));
  for (const char* kept : {"app-2026-01-03.log", "app-edge.log", "App-2026-01-01.log", "app-2026-01-01.txt",
                           "notes.log", "app-dir.log"})
    EXPECT_TRUE(fs::exists(root_ / kept)) << kept;
  prune_app_logs(root_ / "missing", kNow);  // an unlistable folder is no failure
}

TEST_F(AppLogTest, PruningFollowsNoLink) {
  fs::create_directories(root_ / "outside");
  touch(root_ / "outside/app-2020-01-01.log", kNow - 30 * 86'400);
  fs::create_directories(root_ / "home");
  fs::create_directory_symlink(root_ / "outside", root_ / "home/logs");
  prune_app_logs(root_ / "home/logs", kNow);
  EXPECT_TRUE(fs::exists(root_ / "outside/app-2020-01-01.log"));
}

TEST_F(AppLogTest, AppendsBannerAndLinesToTheStartDaysFile) {
  testkit::ManualClock clock(kNow * 1000);
  {
    AppLog log(clock);
    log.line("INFO", "before init");  // leaves no trace
    log.init(root_, false, 4242);
    ASSERT_TRUE(log.path());
    EXPECT_EQ(*log.path(), root_ / "logs" / "app-2026-05-28.log");
    clock.advance(86'400'000);  // past midnight: same file
    log.line("ERROR", "Quorbel 启动失败：x");
  }
  {
    // A second log begun after midnight takes its name from its own start, 2026-05-29, while the
    // first kept writing to 2026-05-28.
    AppLog log(clock);
    log.init(root_, true, 7);
  }
  auto text = read_all(root_ / "logs" / "app-2026-05-28.log");
  EXPECT_EQ(text,
            "2026-05-28T20:26:40Z [INFO] Quorbel 2.1.0 启动（elevated=false, pid=4242）\n"
            "2026-05-29T20:26:40Z [ERROR] Quorbel 启动失败：x\n");
  EXPECT_TRUE(fs::exists(root_ / "logs" / "app-2026-05-29.log"));
  EXPECT_EQ(read_all(root_ / "logs" / "app-2026-05-29.log"),
            "2026-05-29T20:26:40Z [INFO] Quorbel 2.1.0 启动（elevated=true, pid=7）\n");
}

TEST_F(AppLogTest, OffWithoutHomeOrWhenTheFolderCannotBeMade) {
  testkit::ManualClock clock(kNow * 1000);
  AppLog none(clock);
  none.init(std::nullopt, false, 1);
  none.line("INFO", "x");
  EXPECT_FALSE(none.path());
  // A plain file named logs makes creating the folder fail, which leaves the log without a path.
  std::ofstream(root_ / "logs") << "a file where the folder should be";
  AppLog blocked(clock);
  blocked.init(root_, false, 1);
  EXPECT_FALSE(blocked.path());
}

TEST_F(AppLogDeathTest, FatalFailureInAnyThreadLeavesAPanicLine) {
  auto file = root_ / "logs" / "app-2026-05-28.log";
  // The statement runs in a child process, which the uncaught exception ends; the parent then
  // reads the file it left, so the line must have reached the file before the end.
  EXPECT_DEATH(
      {
        static testkit::ManualClock clock(kNow * 1000);
        static AppLog log(clock);
        log.init(root_, false, 1);
        install_panic_hook(log);
        std::thread([] { throw std::runtime_error("boom in worker"); }).join();
      },
      "");
  auto text = read_all(file);
  EXPECT_NE(text.find("[PANIC] uncaught exception of type std::runtime_error: boom in worker"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace qrb::appcore
