// Settings, system information and the listener proposal through the harness; autostart is
// the real entry under the test's own XDG configuration folder.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fstream>

#include "harness_client.hpp"
#include "qrb/testing/mount_namespaces.hpp"

namespace qrb::commands::testing {
namespace {

class SettingsCommands : public HarnessTest {
 protected:
  fs::path entry() const { return root_ / "config" / "autostart" / "quorbel.desktop"; }
  std::string settings(const std::string& tail) {
    return R"({"auto_start":)" + tail + R"(,"base_dir":")" + home_.string() +
           R"(","app_version":"2.1.0","platform":"linux","default_kernel_version":"2.6.4"})";
  }
};

TEST_F(SettingsCommands, PatchesChangeOnlyWhatTheyName) {
  EXPECT_EQ(call(R"({"cmd":"get_settings"})"),
            R"(ok {"auto_start":false,"resume_on_launch":false,"log_retain_days":7,"base_dir":")" +
                home_.string() +
                R"(","app_version":"2.1.0","platform":"linux","default_kernel_version":"2.6.4"})");
  // An empty patch changes nothing and starts no tool.
  auto same = h().send(R"({"cmd":"update_settings","args":{"input":{}}})");
  EXPECT_EQ(same.bytes, call(R"({"cmd":"get_settings"})").substr(3));
  EXPECT_FALSE(fs::exists(entry()));
  // Zero days is one; resuming and autostart as asked.
  auto changed = call(
      R"({"cmd":"update_settings","args":{"input":{"logRetainDays":0,"resumeOnLaunch":true,"autoStart":true}}})");
  EXPECT_NE(changed.find(R"({"auto_start":true,"resume_on_launch":true,"log_retain_days":1,)"),
            std::string::npos)
      << changed;
  EXPECT_TRUE(fs::exists(entry()));
  EXPECT_EQ(call(R"({"cmd":"update_settings","args":{"input":{"autoStart":false}}})")
                .find(R"(ok {"auto_start":false,)"),
            0u);
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(SettingsCommands, FailedAutostartSavesNothing) {
  start({"--autostart-fail", "cannot write the entry"});
  EXPECT_EQ(
      call(R"({"cmd":"update_settings","args":{"input":{"autoStart":true,"logRetainDays":30}}})"),
      R"(err {"code":"B1007","detail":"autostart error: cannot write the entry","hint":"确认当前用户对自启动目录有写权限后重试","message":"无法开启开机自启"})");
  EXPECT_NE(call(R"({"cmd":"get_settings"})").find(R"("log_retain_days":7,)"), std::string::npos);
  // The stored value equal to the asked one: no tool is called, so nothing can fail.
  EXPECT_EQ(call(R"({"cmd":"update_settings","args":{"input":{"autoStart":false}}})").rfind("ok ", 0), 0u);
}

TEST_F(SettingsCommands, AutostartIsSwitchedBackWhenTheSettingsCannotBeSaved) {
  // The settings file, mounted read-only over itself in a mount namespace of the harness's own,
  // can be read but not replaced.
  QRB_SKIP_WITHOUT_MOUNT_NAMESPACES();
  start();
  ASSERT_EQ(call(R"({"cmd":"get_settings"})").rfind("ok ", 0), 0u);  // writes the defaults
  harness_.reset();
  const std::string file = (home_ / "global.qrb.toml").string();
  start({}, {"unshare", "-m", "--propagation", "private", "sh", "-c",
             "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", file});
  auto r = call(R"({"cmd":"update_settings","args":{"input":{"autoStart":true}}})");
  EXPECT_EQ(r.rfind(R"(err {"code":"E3001",)", 0), 0u) << r;
  EXPECT_FALSE(fs::exists(entry()));  // the entry matches the file again
}

TEST_F(SettingsCommands, SystemInfoAndTheDefaultKernel) {
  const std::string info =
      R"({"app_version":"2.1.0","platform":"linux","base_dir":")" + home_.string() +
      R"(","elevated":true,"secret_strength":"weak_file","default_kernel_version":"2.6.4",)"
      R"("recommended_kernel_version":"2.7.1","kernel_download_enabled":true,"instance_count":0,"running_count":0})";
  EXPECT_EQ(call(R"({"cmd":"system_info"})"), "ok " + info);
  EXPECT_EQ(call(R"({"cmd":"set_default_kernel","args":{"version":"2.6.4"}})"), "ok " + info);
  // A settings file without a recommended version reads as the built-in one.
  harness_.reset();
  std::string global;
  {
    std::ifstream in(home_ / "global.qrb.toml");
    global.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto at = global.find("recommended_kernel_version");
  ASSERT_NE(at, std::string::npos);
  global.erase(at, global.find('\n', at) - at + 1);
  std::ofstream(home_ / "global.qrb.toml") << global;
  auto r = call(R"({"cmd":"system_info"})");
  EXPECT_NE(r.find(R"("recommended_kernel_version":"2.7.1",)"), std::string::npos) << r;
}

TEST_F(SettingsCommands, ListenerDefaultsProposeAFreePort) {
  // Run in a network namespace of its own, where the test decides which ports are taken.
  QRB_SKIP_WITHOUT_MOUNT_NAMESPACES();
  const std::string ns = "qrbld" + std::to_string(::getpid());
  ASSERT_EQ(std::system(("ip netns add " + ns).c_str()), 0);
  start({}, {"ip", "netns", "exec", ns});
  EXPECT_EQ(call(R"({"cmd":"listener_defaults"})"), R"(ok {"tcp":11010,"udp":11010,"wg":0,"ws":false})");
  EXPECT_EQ(call(R"({"dispatch":"listener_defaults"})"), R"(ok {"tcp":11010,"udp":11010,"wg":0,"ws":false})");
  harness_.reset();
  (void)std::system(("ip netns del " + ns).c_str());
}

}  // namespace
}  // namespace qrb::commands::testing
