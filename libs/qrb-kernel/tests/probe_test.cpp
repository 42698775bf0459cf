#include "qrb/kernel/probe.hpp"

#include "kernel_fixture.hpp"

namespace qrb::kernel {
namespace {

using testing::KernelHome;
using testing::ScopedEnv;
using testing::ScriptedRunner;
using ProbeTest = KernelHome;

// The rows fit a run of dashes, lower-case letters and digits that needs four characters, counted
// before trailing dashes are cut: "--a-" gives --a, while "--a" gives nothing. A match may begin
// inside a word, so "a--bc" gives --bc.
TEST(ParseLongFlags, ScansBytewise) {
  struct Case {
    std::string text;
    CapabilitySet want;
  } cases[] = {
      {"--dev-name <NAME>", {"--dev-name"}},
      {"--foo=bar", {"--foo"}},
      {"--a-", {"--a"}},
      {"--a", {}},
      {"--Foo", {}},
      {"----", {}},
      {"---x", {"---x"}},
      {"a--bc", {"--bc"}},
      {"x--rpc-portal-whitelist", {"--rpc-portal-whitelist"}},
      {"--", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_long_flags(c.text), c.want) << c.text;
}

TEST(ParseLongFlags, MessyHelpText) {
  // Flags count wherever they stand, so the usage line gives --network-name and even the default
  // value gives --none. Nothing comes from --Dev-Name (capital letter), --x (too short) or the
  // dashes before Chinese text. "<", "=" and "…" end a flag, and --ipv4- loses its last dash.
  const std::string help =
      "easytier-core 2.6.4\r\n"
      "Usage: easytier-core [OPTIONS] --network-name <NAME>\r\n\r\n"
      "Options:\r\n"
      "  -w, --config-server <URL>     config server [default: --none]\r\n"
      "      --dev-name <DEV_NAME>      tun name; see also --Dev-Name and --dev-name\r\n"
      "      --ipv4=<ADDR>             --ipv4-\r\n"
      "\t--mtu<MTU>  (--x) 中文说明--多线程 --multi-thread…\r\n"
      "  -h, --help                    Print help\n"
      "--rpc-portal-whitelist";
  EXPECT_EQ(parse_long_flags(help),
            (CapabilitySet{"--config-server", "--dev-name", "--help", "--ipv4", "--mtu", "--multi-thread",
                           "--network-name", "--none", "--rpc-portal-whitelist"}));
}

TEST(Supports, ExactMembership) {
  // The second flag counts although it starts inside a word. The third is a longer flag of its
  // own, and having --disable-env-parsing as its beginning is not enough.
  CapabilitySet set = parse_long_flags("--Dev-Name x--rpc-portal-whitelist --disable-env-parsing-now");
  EXPECT_FALSE(supports_dev_name(set));
  EXPECT_TRUE(supports_rpc_portal_whitelist(set));
  EXPECT_FALSE(supports_disable_env_parsing(set));
  EXPECT_TRUE(supports_disable_env_parsing(parse_long_flags("--disable-env-parsing")));
  EXPECT_FALSE(supports_dev_name({}));
}

TEST(ParseVersionOutput, Tokens) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  } cases[] = {
      {"easytier-core 2.6.4-abc123", "2.6.4"},
      {"version: 2.6", "2.6.0"},
      {"core v2.6.4", std::nullopt},
      {"x 2..4 3.1", "3.1.0"},
      {"1.0.0+build\n", "1.0.0"},
      {"\u30002.7.1\u3000", "2.7.1"},
      {"2.6.4a 2.6.5", "2.6.5"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_output(c.text), c.want) << c.text;
}

TEST_F(ProbeTest, HelpOnEitherStreamWritesCapFileAndManifest) {
  InstalledKernel k = import("2.6.4");
  // The same help text is accepted from either stream.
  for (const char* stream : {"stdout", "stderr"}) {
    ScopedEnv how("QRB_STANDIN_HELP", stream);
    ScopedEnv flags("QRB_STANDIN_HELP_FLAGS", "--rpc-portal,--dev-name,--ipv4");
    auto set = probe_capabilities(kernels(), "2.6.4", runner);
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(*set, (CapabilitySet{"--dev-name", "--help", "--ipv4", "--rpc-portal", "--version"})) << stream;
    // One flag to a line, in sorted order, with no line feed at the end.
    EXPECT_EQ(slurp(k.dir / "cap.txt"), "--dev-name\n--help\n--ipv4\n--rpc-portal\n--version");
  }
  {
    // A changed help text replaces both records whole.
    ScopedEnv flags("QRB_STANDIN_HELP_FLAGS", "--mtu");
    ASSERT_TRUE(probe_capabilities(kernels(), "2.6.4", runner));
  }
  EXPECT_EQ(slurp(k.dir / "cap.txt"), "--help\n--mtu\n--version");
  KernelManifest m = *read_manifest(k.dir);
  EXPECT_EQ(m.capabilities, (std::vector<std::string>{"--help", "--mtu", "--version"}));
  // Putting the new list into the old manifest before comparing shows that the probe changed
  // nothing else in it.
  KernelManifest before = k.manifest;
  before.capabilities = m.capabilities;
  EXPECT_EQ(m, before);
}

TEST_F(ProbeTest, EveryFailureText) {
  InstalledKernel k = import("2.6.4");
  const std::string prefix = "failed to probe capabilities of " + k.core_path().string() + ": ";
  // Without output the exit status picks the wording: 0 suggests that --help is not supported,
  // anything else a damaged program. Blanks count as no output. Once there is text without flags,
  // the status no longer matters.
  struct Case {
    const char* help;
    const char* exit;
    std::string message;
  } cases[] = {
      {"silent", "0", "无任何输出（exit=0），该二进制可能不支持 --help"},
      {"silent", "3", "无任何输出（exit=3），二进制可能损坏或不可执行"},
      {"blanks", "0", "无任何输出（exit=0），该二进制可能不支持 --help"},
      {"noflags", "0", "no long flags found in --help output"},
      {"noflags", "3", "no long flags found in --help output"},
  };
  for (const auto& c : cases) {
    ScopedEnv how("QRB_STANDIN_HELP", c.help);
    ScopedEnv code("QRB_STANDIN_EXIT", c.exit);
    auto set = probe_capabilities(kernels(), "2.6.4", runner);
    ASSERT_FALSE(set) << c.help;
    EXPECT_EQ(set.error().to_string(), prefix + c.message);
    // A failed probe leaves no capability file behind.
    EXPECT_FALSE(fs::exists(k.dir / "cap.txt"));
  }
  EXPECT_EQ(probe_capabilities(kernels(), "2.6.5", runner).error().to_string(),
            "kernel 2.6.5 is not installed");

  // The loader's own report of a missing shared library names it, for both probes; the same
  // words with another exit status are the program's output, not the loader's.
  const std::string loader = k.core_path().string() +
                             ": error while loading shared libraries: libssl.so.3: cannot open shared object "
                             "file: No such file or directory\n";
  const std::string missing_text =
      "系统缺少内核需要的共享库 libssl.so.3（加载器报告 error while loading shared libraries，exit=127）。"
      "安装提供该库的系统软件包后重试";
  ScriptedRunner missing_lib(ProbeOutput{127, "", loader});
  EXPECT_EQ(probe_capabilities(kernels(), "2.6.4", missing_lib).error().to_string(), prefix + missing_text);
  EXPECT_EQ(probe_version(k.core_path(), missing_lib).error().to_string(),
            "failed to probe capabilities of " + k.core_path().string() + ": " + missing_text);
  ScriptedRunner not_loader(ProbeOutput{1, "", loader});
  EXPECT_EQ(probe_capabilities(kernels(), "2.6.4", not_loader).error().to_string(),
            prefix + "no long flags found in --help output");
  // The unsigned value 3221225477 does not fit an int; less 2^32 it is -1073741819, the number in
  // the message. Being other than 0, it takes the wording for a damaged program.
  ScriptedRunner access_violation(ProbeOutput{static_cast<int>(0xC0000005u), "", ""});
  EXPECT_EQ(probe_capabilities(kernels(), "2.6.4", access_violation).error().to_string(),
            prefix + "无任何输出（exit=-1073741819），二进制可能损坏或不可执行");
  // The first call recorded came from the capability probe: the installed core with --help as its
  // single argument.
  EXPECT_EQ(missing_lib.calls.front(), (std::vector<std::string>{k.core_path().string(), "--help"}));

  // Without the execute permission the program cannot be started. This comes last because the core
  // stays unusable afterwards.
  fs::permissions(k.core_path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  EXPECT_EQ(probe_capabilities(kernels(), "2.6.4", runner).error().to_string(),
            prefix + "Permission denied (os error 13)");
}

TEST_F(ProbeTest, HungKernelIsKilledAtTheLimit) {
  InstalledKernel k = import("2.6.4");
  ScopedEnv how("QRB_STANDIN_HELP", "hang");
  ScopedEnv v("QRB_STANDIN_V", "hang");
  // A short limit keeps the test quick, and the same 300 ms must appear in both messages.
  SpawnProbeRunner quick(std::chrono::milliseconds(300));
  auto set = probe_capabilities(kernels(), "2.6.4", quick);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().to_string(), "failed to probe capabilities of " + k.core_path().string() +
                                         ": --help 运行超时（300 ms 内未结束），已终止进程");
  // text() is the bare message, without the "failed to probe" beginning that to_string() adds.
  EXPECT_EQ(probe_version(k.core_path(), quick).error().text(), "-V 运行超时（300 ms 内未结束），已终止进程");
}

TEST_F(ProbeTest, VersionProbe) {
  {
    ScopedEnv text("QRB_STANDIN_VERSION", "easytier-core 2.6.4-7b1c");
    // The version, too, is accepted from stderr, and the build part after the dash is dropped.
    ScopedEnv where("QRB_STANDIN_V", "stderr");
    EXPECT_EQ(*probe_version(testing::standin_core(), runner), "2.6.4");
  }
  {
    ScopedEnv text("QRB_STANDIN_VERSION", "  core v2.6.4 ");
    // The message repeats the output without the blanks around it, so a user sees what could not
    // be understood.
    EXPECT_EQ(probe_version(testing::standin_core(), runner).error().to_string(),
              "failed to probe capabilities of " + testing::standin_core().string() +
                  ": 无法从 -V 输出识别版本号: core v2.6.4");
  }
  // Neither the folder nor the program exists, so starting it fails and the system's error text is
  // passed on.
  fs::path nowhere = root_ / "nowhere" / "core";
  EXPECT_EQ(probe_version(nowhere, runner).error().text(),
            "-V 执行失败: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qrb::kernel
