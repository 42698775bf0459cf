/*
 * Pins down which desktop program each service kind ends in, with which arguments and which
 * confirmation text, and how a failure reads. The openers take the function that starts a program
 * as their last argument, so the table tests hand in a Recorder's starter and launch nothing. The
 * FakeTools tests hand in the real starters and put shell scripts first on PATH under the tools'
 * names. PATH belongs to the whole process, so both of them put it back before the first ASSERT,
 * which could otherwise return with the changed value in place.
 */
#include "qrb/appcore/system_open.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "qrb/testing/temp_home.hpp"

namespace qrb::appcore {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// A starter that records what would run, failing for the programs listed as missing.
struct Recorder {
  // Attempts in call order, failed ones included, because the starter records before it looks at
  // the missing list.
  std::vector<std::pair<std::string, Argv>> runs;
  std::vector<std::string> missing;
  ToolStarter starter() {
    // The closure keeps a pointer to this Recorder, so the Recorder must stay in place for as long
    // as the starter is used.
    return [this](const std::string& p, const Argv& a) -> Result<void, std::string> {
      runs.emplace_back(p, a);
      for (const auto& m : missing)
        if (m == p) return fail(std::string("No such file or directory (os error 2)"));
      return {};
    };
  }
};

// Port and user count only for some kinds: ssh prints the port even when it is 0, rdp and http
// leave a 0 out of the address, and smb drops its port altogether. The user reaches only the ssh
// target; bob and u appear nowhere in the expected arguments.
TEST(OpenService, EachKindItsToolArgvAndConfirmation) {
  struct Case {
    const char* kind;
    const char* host;
    std::uint16_t port;
    const char* user;
    std::string program;
    Argv args;
    std::string text;
  };
  const Case cases[] = {
      {"ssh",
       "10.0.0.2",
       22,
       "alice",
       "x-terminal-emulator",
       {"-e", "ssh", "-p", "22", "--", "alice@10.0.0.2"},
       "已在新终端连接 ssh alice@10.0.0.2"},
      {"ssh",
       "nas",
       0,
       "",
       "x-terminal-emulator",
       {"-e", "ssh", "-p", "0", "--", "nas"},
       "已在新终端连接 ssh nas"},
      {"rdp", "10.0.0.3", 0, "bob", "xfreerdp", {"/v:10.0.0.3"}, "已打开远程桌面 10.0.0.3"},
      {"rdp", "10.0.0.3", 3390, "", "xfreerdp", {"/v:10.0.0.3:3390"}, "已打开远程桌面 10.0.0.3:3390"},
      {"https",
       "nas.lan",
       443,
       "u",
       "xdg-open",
       {"https://nas.lan:443"},
       "已在浏览器打开 https://nas.lan:443"},
      {"http", "10.0.0.4", 0, "", "xdg-open", {"http://10.0.0.4"}, "已在浏览器打开 http://10.0.0.4"},
      {"smb", "nas", 445, "u", "xdg-open", {"smb://nas/"}, "已在 xdg-open 打开 smb://nas"},
  };
  // A fresh Recorder for each case, so that a size of 1 shows that the first tool was enough and
  // no fallback was tried.
  for (const auto& c : cases) {
    Recorder rec;
    auto r = open_service_endpoint(c.kind, c.host, c.port, c.user, rec.starter());
    ASSERT_TRUE(r) << c.kind << ": " << r.error();
    EXPECT_EQ(*r, c.text);
    ASSERT_EQ(rec.runs.size(), 1u);
    EXPECT_EQ(rec.runs[0].first, c.program);
    EXPECT_EQ(rec.runs[0].second, c.args) << c.kind;
  }
}

// A leading dash in the host or the user, a line break in the host and an empty host are refused
// before the starter is called, hence the empty runs. This check stands beside the "--" that ssh
// gets in front of its target.
TEST(OpenService, RefusesWhatAToolCouldReadAsAnOption) {
  struct Case {
    const char *kind, *host, *user;
  };
  const Case cases[] = {{"ssh", "10.0.0.2", "-oProxyCommand=touch /tmp/x"},
                        {"ssh", "-oProxyCommand=x", ""},
                        {"rdp", "-x", ""},
                        {"http", "a\nb", ""},
                        {"ssh", "", ""}};
  for (const auto& c : cases) {
    Recorder rec;
    auto r = open_service_endpoint(c.kind, c.host, 22, c.user, rec.starter());
    ASSERT_FALSE(r) << c.host << " " << c.user;
    EXPECT_EQ(r.error().kind(), process::ProcessError::Kind::OpenService);
    EXPECT_TRUE(rec.runs.empty());
  }
}

TEST(OpenService, FallbackAndFailureTexts) {
  Recorder rec;
  rec.missing = {"xfreerdp"};
  auto r = open_service_endpoint("rdp", "h", 0, "", rec.starter());
  ASSERT_TRUE(r);
  EXPECT_EQ(rec.runs.back(), (std::pair<std::string, Argv>{"remmina", {"-c", "rdp://h"}}));

  rec.missing = {"xfreerdp", "remmina", "x-terminal-emulator", "xdg-open"};
  r = open_service_endpoint("rdp", "h", 0, "", rec.starter());
  ASSERT_FALSE(r);
  // The text is built from the confirmation the call would have given, the last tool's error and a
  // hint that the client may not be installed. to_string() adds the English prefix; detail(), used
  // below, comes without it.
  EXPECT_EQ(r.error().to_string(),
            "open service error: 已打开远程桌面 h 失败：No such file or directory (os error "
            "2)（对应的系统客户端可能没有安装）");
  // An unknown kind has its own message, which names the kind and carries no tool error.
  auto custom = open_service_endpoint("custom", "h", 1, "", rec.starter());
  ASSERT_FALSE(custom);
  EXPECT_EQ(custom.error().detail(), "不认识的打开方式：custom（自定义服务请用「复制地址」）");
  auto url = open_url("https://example.invalid/", rec.starter());
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().detail(), "打开链接失败：No such file or directory (os error 2)");
  auto dir = open_folder("/tmp", rec.starter());
  ASSERT_FALSE(dir);
  // A folder failure is of kind Archive, not OpenService, and neither it nor the link failure
  // carries the hint about a missing client.
  EXPECT_EQ(dir.error().kind(), process::ProcessError::Kind::Archive);
  EXPECT_EQ(dir.error().detail(), "打开目录失败：No such file or directory (os error 2)");
}

class FakeTools : public config::testing::TempHome {};

TEST_F(FakeTools, RealStartRunsTheToolOnPathWithItsArgvUnsplit) {
  auto bin = root_ / "bin";
  fs::create_directories(bin);
  auto record = root_ / "argv.txt";
  // The script writes to a .tmp name and renames it, so the wait below, which looks only for the
  // file's existence, can't read a half-written record. Each argument gets its own bracketed line,
  // which makes a split argument visible.
  spit(bin / "x-terminal-emulator", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " +
                                        record.string() + ".tmp\nmv " + record.string() + ".tmp " +
                                        record.string() + "\n");
  fs::permissions(bin / "x-terminal-emulator", fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer getenv returned. The old value also
  // stays behind the fake directory, because the script still needs mv.
  std::string saved = old_path ? old_path : "";
  ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  // Both names hold a space: if a shell or a join came between, "al ice@host name" would arrive as
  // three lines instead of one.
  auto r = open_service_endpoint("ssh", "host name", 2222, "al ice", start_detached_tool);
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(r) << r.error();
  // The starter doesn't wait for the tool, so the record may come later; this gives it up to 200 ×
  // 10 ms, about 2 s.
  for (int i = 0; i < 200 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(slurp(record), "[-e]\n[ssh]\n[-p]\n[2222]\n[--]\n[al ice@host name]\n");
  // A program that isn't found must come back as an error even from the detached starter, since
  // that is what moves rdp on to its fallback.
  EXPECT_FALSE(start_detached_tool("qrb-no-such-tool-anywhere", {}));
}

// The openers the window uses, watched: xdg-open ends at once with a non-zero status when
// nothing takes the address, and that is a failure with the tool's words; a tool still running
// after the watch is at work and counts as opened.
TEST_F(FakeTools, AnOpenerThatEndsAtOnceWithAFailureIsReported) {
  auto bin = root_ / "bin";
  fs::create_directories(bin);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  // Replaces the one fake xdg-open, so each result below belongs to the body set last before its
  // call.
  auto opener = [&](const std::string& body) {
    spit(bin / "xdg-open", "#!/bin/sh\n" + body + "\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  };

  opener("exit 3");
  auto smb = open_service_endpoint("smb", "10.144.144.2", 445, "", start_watched_tool);
  auto dir = open_folder("/tmp", start_watched_tool);
  auto url = open_url("https://example.invalid/", start_watched_tool);
  opener("exit 0");
  auto handed_over = open_service_endpoint("smb", "10.144.144.2", 445, "", start_watched_tool);
  // exec turns the shell into the sleep itself. The tool runs for 3 s and the watch lasts 200 ms,
  // so a wait under 2 s proves that the watch returned while the tool was still running.
  opener("exec sleep 3");
  const auto before = std::chrono::steady_clock::now();
  auto at_work = watch_started_tool("xdg-open", {"smb://nas/"}, std::chrono::milliseconds(200));
  const auto waited = std::chrono::steady_clock::now() - before;
  // The shell ends itself by signal 15, which has to be told apart from an exit code. The 2000 ms
  // are only an upper limit, as the tool ends at once.
  opener("kill -TERM $$");
  auto killed = watch_started_tool("xdg-open", {"x"}, std::chrono::milliseconds(2000));
  ::setenv("PATH", saved.c_str(), 1);

  ASSERT_FALSE(smb);
  EXPECT_EQ(
      smb.error().detail(),
      "已在 xdg-open 打开 smb://10.144.144.2 失败：xdg-open 以退出码 3 结束（对应的系统客户端可能没有安装）");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().detail(), "打开目录失败：xdg-open 以退出码 3 结束");
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().detail(), "打开链接失败：xdg-open 以退出码 3 结束");
  ASSERT_TRUE(handed_over) << handed_over.error();
  EXPECT_EQ(*handed_over, "已在 xdg-open 打开 smb://10.144.144.2");
  EXPECT_TRUE(at_work) << at_work.error();
  EXPECT_LT(waited, std::chrono::seconds(2));
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error(), "xdg-open 被信号 15 结束");
}

}  // namespace
}  // namespace qrb::appcore
