// The kernel commands through the harness: local views, and the download and catalog against
// the loopback release server, through the command table (in the background, with progress
// events) and through the dispatcher (on its caller, without them).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "harness_client.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/kernel/install.hpp"
#include "qrb/kernel/transfer_runner.hpp"
#include "qrb/testing/release_server.hpp"

namespace qrb::commands::testing {
namespace {

constexpr const char* kListingPath = "/repos/EasyTier/EasyTier/releases";

// Published files stay on the server from one test to the next, so a test should publish what it
// relies on and not assume an empty catalog.
class KernelCommands : public HarnessTest {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test programs that run at the same time out of each other's folder.
    work_ = fs::temp_directory_path() / ("qrb-commands-release-" + std::to_string(::getpid()));
    server_ = new testkit::ReleaseServer;
    // A failed start leaves the pointer null, which SetUp turns into a failure of each test.
    if (!server_->start(work_ / "site", work_ / "tls")) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it was started on. Deleting null after a failed start does
    // nothing.
    delete server_;
    server_ = nullptr;
    fs::remove_all(work_);
  }
  void SetUp() override {
    HarnessTest::SetUp();
    // Returns before origin() would be called through a null pointer, and gtest then skips the
    // test body.
    ASSERT_NE(server_, nullptr) << "the release server did not start";
    ::setenv("QUORBEL_RELEASE_API_ORIGIN", server_->origin().c_str(), 1);
    ::setenv("QUORBEL_RELEASE_WEB_ORIGIN", server_->origin().c_str(), 1);
    // Drops the pacing of an earlier test. Several tests publish v2.4.5, and one of them slows
    // that very path.
    server_->routes("{}");
    server_->put("/EasyTier/EasyTier/releases.atom", "<feed></feed>");
  }

  // Publishes the stand-in kernel as release `tag` (one folder deep, as the real asset is).
  void publish(const std::string& tag, const std::string& route = "") {
    const fs::path dir = root_ / "zips" / tag / "easytier-linux-x86_64";
    fs::create_directories(dir);
    // copy_file throws if the target exists, so a tag can be published once per test.
    fs::copy_file(fs::path(QRB_STANDIN_DIR) / "easytier-core", dir / "easytier-core");
    fs::copy_file(fs::path(QRB_STANDIN_DIR) / "easytier-cli", dir / "easytier-cli");
    const fs::path zip = root_ / "zips" / (tag + ".zip");
    kernel::SystemTransferRunner tools;
    // With -C the entries are named easytier-linux-x86_64/..., not by their full path on disk.
    auto made = tools.run(
        {"bsdtar",
         {"--format", "zip", "-cf", zip.string(), "-C", dir.parent_path().string(), "easytier-linux-x86_64"},
         {}},
        std::chrono::seconds(60));
    // A fatal failure here leaves publish() but not the test that called it.
    ASSERT_TRUE(made && made->exit_code == 0);
    const std::string path = "/dl/" + tag + ".zip";
    std::ifstream in(zip, std::ios::binary);
    server_->put(path, std::string(std::istreambuf_iterator<char>(in), {}));
    // The listing holds a single release with the zip's real size, and its download address is the
    // loopback server's own.
    server_->put(kListingPath, R"([{"tag_name":")" + tag +
                                   R"(","published_at":"2024-01-01T00:00:00Z","html_url":"https://h/)" + tag +
                                   R"(","prerelease":false,"assets":[{"name":"easytier-linux-x86_64-)" + tag +
                                   R"(.zip","size":)" + std::to_string(fs::file_size(zip)) +
                                   R"(,"browser_download_url":")" + server_->origin() + path + R"("}]}])");
    // For v2.4.5 paced at 30 this gives {"/dl/v2.4.5.zip": {"pace_ms": 30}}.
    if (!route.empty()) server_->routes(R"({")" + path + R"(": )" + route + "}");
  }

  // Static because the suite's set-up and tear-down run without a fixture object.
  static inline testkit::ReleaseServer* server_ = nullptr;
  static inline fs::path work_;
};

TEST_F(KernelCommands, LocalViewsAndRefusals) {
  auto listed = call_n(R"({"cmd":"list_kernels"})");
  EXPECT_EQ(listed.rfind(R"(ok [{"version":"2.6.4","channel":"local",)", 0), 0u) << listed;
  EXPECT_NE(listed.find(R"("is_default":true}])"), std::string::npos) << listed;
  auto probe = call(R"({"cmd":"probe_kernel","args":{"version":"2.6.4"}})");
  EXPECT_EQ(probe.rfind("ok [", 0), 0u) << probe;
  auto refused = call(R"({"cmd":"uninstall_kernel","args":{"version":"2.6.4"}})");
  // Only the error form is checked; which code it carries is left open.
  EXPECT_EQ(refused.rfind(R"(err {"code":")", 0), 0u) << refused;
  // Two blanks count as an empty version.
  EXPECT_EQ(call(R"({"dispatch":"verify_kernel","args":{"version":"  "}})"),
            R"(err {"code":"B1005","hint":"检查调用方入参","message":"参数 `version` 不能为空"})");
}

TEST_F(KernelCommands, ImportProbesTheNewKernel) {
  const std::string kit = QRB_STANDIN_DIR;
  auto r = call(R"({"cmd":"import_kernel","args":{"input":{"version":"2.9.0","corePath":")" + kit +
                R"(/easytier-core","cliPath":")" + kit + R"(/easytier-cli"}}})");
  EXPECT_EQ(r.rfind(R"(ok {"version":"2.9.0","channel":"local",)", 0), 0u) << r;
  EXPECT_NE(r.find(R"("capabilities":["--)"), std::string::npos) << r;  // probed
  EXPECT_EQ(
      call(R"({"dispatch":"import_kernel","args":{"input":{"version":"2.9.1"}}})"),
      R"(err {"code":"B1005","detail":"missing field `corePath`","hint":"对照 api 定义检查字段名与类型","message":"参数 `input` 结构不合法"})");
}

TEST_F(KernelCommands, TableDownloadsInTheBackgroundWithProgressEvents) {
  // The pacing keeps the download busy long enough for another command to be answered first.
  publish("v2.4.5", R"({"pace_ms": 30})");
  // Written without reading a reply, as the next one to arrive should belong to the other command.
  h().write_line(R"({"cmd":"download_kernel","args":{"input":{"version":"2.4.5"}},"tag":"dl","wait":false})");
  // Other commands are answered while the download runs.
  auto meanwhile = h().send(R"({"cmd":"list_instances","tag":"li"})");
  EXPECT_EQ(meanwhile.tag, "li");
  EXPECT_EQ(meanwhile.bytes, "[]");
  auto done = h().next_reply();
  ASSERT_EQ(done.tag, "dl");
  ASSERT_TRUE(done.ok) << done.bytes;
  EXPECT_EQ(done.bytes.rfind(R"({"version":"2.4.5",)", 0), 0u) << done.bytes;
  // Events are kept with the reply they were printed before, so some may sit with "li". Joined in
  // this order, front and back are the first and last events of the download.
  std::vector<std::string> events = meanwhile.events;
  events.insert(events.end(), done.events.begin(), done.events.end());
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_EQ(e.rfind(R"(quorbel://kernel-progress {"stage":")", 0), 0u) << e;
  EXPECT_NE(events.front().find(R"({"stage":"下载中…",)"), std::string::npos) << events.front();
  EXPECT_NE(events.back().find(R"({"stage":"导入中…",)"), std::string::npos) << events.back();
}

TEST_F(KernelCommands, DispatcherDownloadsOnItsCallerWithoutEvents) {
  publish("v2.4.6");
  auto r = h().send(R"({"dispatch":"download_kernel","args":{"input":{"version":"2.4.6"}}})");
  ASSERT_TRUE(r.ok) << r.bytes;
  EXPECT_TRUE(r.events.empty());
  // The table's answer to the same command starts with "version", so key order tells the two paths
  // apart.
  EXPECT_EQ(r.bytes.rfind(R"({"arch":"x86_64","capabilities":)", 0), 0u) << r.bytes;  // ascending keys
  EXPECT_NE(r.bytes.find(R"("version":"2.4.6")"), std::string::npos);
}

TEST_F(KernelCommands, AVersionOutsideTheCatalogEmitsNothing) {
  publish("v2.4.5");
  auto r = h().send(R"({"cmd":"download_kernel","args":{"input":{"version":"9.9.9"}}})");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(r.bytes.rfind(R"({"code":"E1001",)", 0), 0u) << r.bytes;
}

TEST_F(KernelCommands, CatalogIsTheSameThroughBothPaths) {
  publish("v2.4.5");
  auto table = h().send(R"({"cmd":"list_remote_kernels"})");
  auto dispatched = h().send(R"({"dispatch":"list_remote_kernels"})");
  ASSERT_TRUE(table.ok && dispatched.ok) << table.bytes << dispatched.bytes;
  EXPECT_EQ(table.bytes.rfind(R"([{"version":"2.4.5","channel":"stable","tag":"v2.4.5",)", 0), 0u)
      << table.bytes;
  // Compared as parsed values, since the two paths may write their keys in a different order.
  EXPECT_EQ(config::parse_json(table.bytes).value(), config::parse_json(dispatched.bytes).value());
}

// Processes (other than this one) whose command line holds `needle`.
std::vector<std::string> processes_naming(const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    // Keeps entries named by digits alone: "1234" passes, "self" does not.
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid()))
      continue;
    // A process that ended since the scan reads as empty and doesn't match. Arguments are
    // separated by NUL bytes, so the needle must lie within one argument.
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline(std::istreambuf_iterator<char>(in), {});
    if (cmdline.find(needle) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// The download folders under the session's runtime folder (the harness's temporary folder).
std::vector<std::string> download_folders(const fs::path& run) {
  std::vector<std::string> found;
  std::error_code ec;
  // Errors end the walk instead of throwing, because folders may vanish while it runs. A missing
  // `run` folder gives an empty list.
  for (auto it = fs::recursive_directory_iterator(run, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().starts_with("quorbel-dl-") && !it->path().string().ends_with(".lock"))
      found.push_back(it->path().string());
  return found;
}

TEST_F(KernelCommands, AQuitDuringADownloadCancelsItAndExitsAtOnce) {
  publish("v2.4.7", R"({"pace_ms": 2000})");  // 16 pieces two seconds apart: half a minute
  // Started explicitly, since h() would start the harness without these arguments.
  auto& harness = start({"--quit", "exits"});
  harness.write_line(
      R"({"cmd":"download_kernel","args":{"input":{"version":"2.4.7"}},"tag":"dl","wait":false})");
  const std::string url = "/dl/v2.4.7.zip";
  // Waits until both the program and its folder exist, for up to 200 waits of 25 ms, about 5 s.
  // Quitting earlier could miss the running download that this test is about.
  for (int i = 0; i < 200 && (processes_naming(url).empty() || download_folders(root_ / "run").empty()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_FALSE(processes_naming(url).empty()) << "curl never started";
  ASSERT_FALSE(download_folders(root_ / "run").empty());

  const auto asked = std::chrono::steady_clock::now();
  harness.write_line(R"({"cmd":"quit_app"})");
  std::vector<std::string> lines;
  // Reads until the harness closes its output, before waiting for its exit, so that it can't block
  // on a full pipe.
  for (std::string line; !(line = harness.next_line()).empty();) lines.push_back(line);
  // Standard input stays open, so the harness must end because of the quit and not because its
  // input closed.
  EXPECT_EQ(harness.wait_exit(), 0) << harness.stderr_text();
  // The paced download would need about 16 times 2 s, so ending within 2 s means it was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  // The download answered its failure before the exit, and left neither program nor folder.
  const bool answered = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("reply\tdl\terr\t") && l.find("程序正在退出，已取消") != std::string::npos;
  });
  EXPECT_TRUE(answered) << ::testing::PrintToString(lines);
  // With the exit line last, the download's reply must have been printed before it.
  EXPECT_EQ(lines.back(), "shell\texit_app 0");
  EXPECT_TRUE(processes_naming(url).empty());
  EXPECT_TRUE(download_folders(root_ / "run").empty()) << download_folders(root_ / "run").front();
}

}  // namespace
}  // namespace qrb::commands::testing
