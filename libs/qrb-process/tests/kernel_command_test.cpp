#include "qrb/process/kernel_command.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "qrb/process/kernel_launch.hpp"
#include "qrb/process/process_control.hpp"
#include "qrb/testing/ports.hpp"
#include "qrb/testing/temp_dir.hpp"

namespace qrb::process {
namespace {

namespace fs = std::filesystem;
using config::InstanceKind;

const std::string kId = "0190C3A5-7B2E-7D10-9F3A-4C2B1A0E9D88";

kernel::InstalledKernel kernel_with(std::vector<std::string> caps, fs::path dir = "/store/easytier-2.6.4") {
  kernel::InstalledKernel k;
  k.manifest.capabilities = std::move(caps);
  k.dir = std::move(dir);
  return k;
}

// Capabilities are spelled as the flags themselves, so a flag is passed when its own text is in
// this list.
const std::vector<std::string> kAllFlags = {"--dev-name", "--disable-env-parsing", "--rpc-portal-whitelist"};

TEST(KernelCommand, ArgumentsFollowTheCapabilitySetAndTheKind) {
  using V = std::vector<std::string>;
  const V base_head = {"-c", "/h/instances/x/core.toml", "-r", "127.0.0.1:15890"};
  const V base_tail = {"--instance-name", kId, "--hostname", "office"};
  auto join = [](std::initializer_list<V> parts) {
    V out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // The last case shows that an unknown capability such as "--other" adds nothing. Order counts
  // too, since the whole vectors are compared: the whitelist comes before the instance name, the
  // device name after the host name.
  struct Case {
    V caps;
    InstanceKind kind;
    V args;
  } cases[] = {
      {{}, InstanceKind::Tun, join({base_head, base_tail})},
      {kAllFlags, InstanceKind::Tun,
       join({base_head,
             {"--rpc-portal-whitelist", "127.0.0.1/32"},
             base_tail,
             {"--dev-name", "quorbel-1a0e9d88"},
             {"--disable-env-parsing"}})},
      {kAllFlags, InstanceKind::Relay,
       join({base_head, {"--rpc-portal-whitelist", "127.0.0.1/32"}, base_tail, {"--disable-env-parsing"}})},
      {kAllFlags, InstanceKind::Proxy,
       join({base_head, {"--rpc-portal-whitelist", "127.0.0.1/32"}, base_tail, {"--disable-env-parsing"}})},
      {{"--dev-name", "--other"},
       InstanceKind::Tun,
       join({base_head, base_tail, {"--dev-name", "quorbel-1a0e9d88"}})},
  };
  for (const auto& c : cases) {
    auto k = kernel_with(c.caps);
    KernelCommandInput in{kId,      c.kind, &k, "/h/instances/x/core.toml", "/h/instances/x/logs/core-1.log",
                          "office", 15890};
    auto spec = build_kernel_command(in);
    EXPECT_EQ(spec.args, c.args);
    EXPECT_EQ(spec.program, fs::path("/store/easytier-2.6.4/core"));
    EXPECT_EQ(spec.working_dir, fs::path("/h/instances/x"));
    EXPECT_EQ(spec.log_path, fs::path("/h/instances/x/logs/core-1.log"));
  }
  // A null kernel is accepted here. "core.toml" has no parent folder, and the empty parent becomes
  // "." so that the child still gets a usable working folder.
  EXPECT_EQ(build_kernel_command({kId, InstanceKind::Tun, nullptr, "core.toml", "l", "h", 1}).working_dir,
            fs::path("."));
}

TEST(KernelCommand, ProfileDeviceNameAndACommaInTheConfigPath) {
  auto k = kernel_with(kAllFlags);
  // The fields are filled by position. The eighth, left out in the test above, is the device name
  // from the profile, which replaces the one derived from the id.
  KernelCommandInput in{kId,        InstanceKind::Tun, &k,    "/h/a,b/instances/x/core.toml",
                        "/h/l.log", "office",          15890, "tun-office"};
  auto spec = build_kernel_command(in);
  // -c splits its value at commas: the name alone, read from the working folder.
  ASSERT_GE(spec.args.size(), 2u);
  EXPECT_EQ(spec.args[1], "core.toml");
  EXPECT_EQ(spec.working_dir, fs::path("/h/a,b/instances/x"));
  auto dev = std::find(spec.args.begin(), spec.args.end(), "--dev-name");
  ASSERT_NE(dev, spec.args.end());
  EXPECT_EQ(*(dev + 1), "tun-office");
  // The profile's device name is still set, yet a proxy must not receive the flag.
  in.kind = InstanceKind::Proxy;
  const auto proxy_args = build_kernel_command(in).args;
  EXPECT_EQ(std::count(proxy_args.begin(), proxy_args.end(), "--dev-name"), 0);
}

TEST(KernelCommand, DeviceNames) {
  // The name keeps the last eight ASCII letters and digits, in lower case: the id's final group
  // 4C2B1A0E9D88 gives 1a0e9d88. With nothing left, as for "--", a 0 stands in, and the bytes of a
  // non-ASCII letter are dropped like the dash and the underscore.
  EXPECT_EQ(sanitize_dev_name("0190C3A5-7B2E-7D10-9F3A-4C2B1A0E9D88"), "quorbel-1a0e9d88");
  EXPECT_EQ(sanitize_dev_name("ab"), "quorbel-ab");
  EXPECT_EQ(sanitize_dev_name("--"), "quorbel-0");
  EXPECT_EQ(sanitize_dev_name("x\xC3\xA9-Y_z"), "quorbel-xyz");
}

TEST(KernelCommand, OnlyUpperCaseEtVariablesAreWithheld) {
  std::string vars[] = {"ET_=1", "ET_SECRET=2", "et_lower=3", "ET=4", "PATH=/bin", "XET_A=5", "ET_\xFF=6"};
  std::vector<char*> env;
  // The pointers refer into vars, so vars has to outlive env. The null added below ends the list,
  // as in environ.
  for (auto& v : vars) env.push_back(v.data());
  env.push_back(nullptr);
  EXPECT_EQ(withheld_env_names(env.data()), (std::vector<std::string>{"ET_", "ET_SECRET"}));
}

// --- the stand-in kernel, launched for real ---

using testkit::ephemeral_port;

class StandInLaunch : public testkit::TempDir {
 protected:
  StandInLaunch() : TempDir("qrb-standin-") {}
  void SetUp() override {
    TempDir::SetUp();
    store_entry_ = root_ / "kernels" / "easytier-2.6.4";
    fs::create_directories(store_entry_);
    // The copy is named "core" because the built command runs that name inside the kernel's
    // folder.
    fs::copy_file(fs::path(QRB_STANDIN_DIR) / "easytier-core", store_entry_ / "core");
    // A comma in the folder: the kernel splits -c at commas, and must still find its file.
    instance_ = root_ / "in,stances" / "i1";
    fs::create_directories(instance_);
    std::ofstream(instance_ / "core.toml") << "instance_name = \"x\"\n";
  }
  void TearDown() override {
    ::unsetenv("QRB_STANDIN_RUN");
    TempDir::TearDown();
  }
  // Waits until the stand-in has its control port open, then returns its log lines.
  std::vector<std::string> lines_once_listening(const fs::path& log) {
    // Up to 300 tries of 10 ms, about three seconds.
    for (int i = 0; i < 300; ++i) {
      auto text = slurp(log);
      if (text.find("rpc: ") != std::string::npos) {
        std::vector<std::string> out;
        std::size_t at = 0;
        while (at < text.size()) {
          auto nl = text.find('\n', at);
          // Without a further newline, nl - at is a huge count that substr cuts to the end of the
          // text, so an unfinished last line is kept. A final newline adds no empty entry.
          out.push_back(text.substr(at, nl - at));
          at = nl == std::string::npos ? text.size() : nl + 1;
        }
        return out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the stand-in never listened; log:\n" << slurp(log);
    return {};
  }

  fs::path store_entry_, instance_;
  Spawner spawner_;
};

TEST_F(StandInLaunch, TheKernelSeesExactlyTheBuiltArgvAndFolder) {
  ::setenv("ET_INJECTED", "1", 1);
  struct Case {
    std::vector<std::string> caps;
    InstanceKind kind;
  } cases[] = {{{}, InstanceKind::Tun}, {kAllFlags, InstanceKind::Tun}, {kAllFlags, InstanceKind::Relay}};
  int n = 0;
  for (const auto& c : cases) {
    auto k = kernel_with(c.caps, store_entry_);
    // Logs are appended to, so each case needs a file of its own for the exact comparison below.
    auto log = instance_ / "logs" / ("core-" + std::to_string(n++) + ".log");
    auto port = ephemeral_port();
    auto spec = build_kernel_command(
        {"0190c3a5-7b2e-7d10-9f3a-4c2b1a0e9d88", c.kind, &k, instance_ / "core.toml", log, "office", port});
    // The port goes in twice: inside the arguments for the kernel, and here for the record that
    // spawn_kernel returns.
    auto kp = spawn_kernel(spawner_, spec, port);
    ASSERT_TRUE(kp) << kp.error();
    auto lines = lines_once_listening(log);
    std::vector<std::string> expected;
    for (const auto& a : spec.args) expected.push_back("arg: " + a);
    expected.push_back("cwd: " + instance_.string());
    // The line written in SetUp has 19 characters plus its newline, which makes 20.
    expected.push_back("config: 20 bytes");
    // Like the real kernel, the stand-in logs the configuration it was started with.
    expected.push_back("Starting easytier from config file core.toml with config:");
    expected.push_back("instance_name = \"x\"");
    expected.push_back("rpc: " + std::to_string(port));
    EXPECT_EQ(lines, expected) << "no ET_* variable reaches the kernel, nothing else is printed";
    // Like the real kernel, the stand-in ends when asked, well inside the grace period.
    ASSERT_TRUE(stop_child(kp->child, 2000));
    EXPECT_EQ(kp->child.poll_exit(), 128u + SIGTERM);
  }
  ::unsetenv("ET_INJECTED");
}

TEST_F(StandInLaunch, StopKillsAKernelThatIgnoresTerminationAndItsGrandchild) {
  ::setenv("QRB_STANDIN_RUN", "ignore-term,grandchild", 1);
  auto k = kernel_with({}, store_entry_);
  auto log = instance_ / "logs" / "core-g.log";
  auto port = ephemeral_port();
  auto kp = spawn_kernel(
      spawner_, build_kernel_command({"i1", InstanceKind::Tun, &k, instance_ / "core.toml", log, "h", port}),
      port);
  ASSERT_TRUE(kp);
  std::uint32_t grandchild = 0;
  for (int i = 0; i < 300 && !grandchild; ++i) {
    auto text = slurp(log);
    // The newline must be there as well, or a half-written pid could be read as a shorter number.
    // The tag is 12 characters long, hence the offset.
    if (auto at = text.find("grandchild: ");
        at != std::string::npos && text.find('\n', at) != std::string::npos)
      grandchild = static_cast<std::uint32_t>(std::stoul(text.substr(at + 12)));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(grandchild, 0u);
  ::kill(static_cast<pid_t>(kp->child.pid()), SIGTERM);
  // Timing starts after the direct SIGTERM, so it covers stop_child alone: at least the 400 ms
  // grace period, and less than that plus the two seconds allowed after the kill. The code 137 is
  // 128 + 9, SIGKILL.
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(stop_child(kp->child, 400));
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(400)) << "SIGTERM was ignored, so it ran until the kill";
  EXPECT_LT(took, std::chrono::milliseconds(2400));
  EXPECT_EQ(kp->child.poll_exit(), 137u);
  // The grandchild is not a child of this process and cannot be waited for, so its end is polled
  // by pid.
  for (int i = 0; i < 300 && is_pid_alive(grandchild); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(is_pid_alive(grandchild));
}

TEST_F(StandInLaunch, AKernelThatEndsByItselfLeavesItsLinesAndCode) {
  struct Case {
    const char* print;
    const char* line;
  } cases[] = {
      {"listen-failure",
       "Error: failed to listen on tcp://0.0.0.0:11010, Address already in use (os error 98)\n"},
      {"adapter-failure", "Error: Failed to create adapter: tun device creation failed\n"},
  };
  ::setenv("QRB_STANDIN_RUN", "exit=50:3", 1);
  auto k = kernel_with({}, store_entry_);
  for (const auto& c : cases) {
    ::setenv("QRB_STANDIN_PRINT", c.print, 1);
    auto log = instance_ / "logs" / (std::string(c.print) + ".log");
    auto port = ephemeral_port();
    auto kp = spawn_kernel(
        spawner_,
        build_kernel_command({"i1", InstanceKind::Tun, &k, instance_ / "core.toml", log, "h", port}), port);
    ASSERT_TRUE(kp);
    for (int i = 0; i < 300 && !has_exited(kp->child); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The exit status is kept once seen, so asking again after the loop gives the same code, the 3
    // at the end of "exit=50:3".
    EXPECT_EQ(has_exited(kp->child), 3u);
    EXPECT_TRUE(slurp(log).starts_with(c.line)) << slurp(log);
  }
  ::unsetenv("QRB_STANDIN_PRINT");
}

}  // namespace
}  // namespace qrb::process
