#include "qrb/kernel/kernel_ops.hpp"

#include "kernel_fixture.hpp"
#include "qrb/config/global_config.hpp"
#include "qrb/kernel/probe.hpp"

namespace qrb::kernel {
namespace {

using config::ApiError;
using testing::Event;
using testing::KernelHome;
using testing::run_here;
using testing::ScopedEnv;

class KernelOpsTest : public KernelHome {
 protected:
  // Loads the whole config, changes one field and saves it back, so the other fields keep their
  // values. A failed ASSERT returns from this helper alone; the calling test goes on.
  void set_default(const std::string& version) {
    auto g = store().load_global();
    ASSERT_TRUE(g);
    g->default_kernel_version = version;
    ASSERT_TRUE(store().save_global(*g));
  }
  // The running number gives each call a kit name of its own, even for a repeated version. The
  // version is passed on as typed, spaces included, so normalising is left to the import.
  ImportKernelInput input_for(const std::string& version) {
    fs::path kit = make_kit("op-" + version + "-" + std::to_string(kits_++));
    return {version, (kit / "easytier-core").string(), (kit / "easytier-cli").string()};
  }
  // An absent detail compares as empty text.
  static void expect_error(const ApiError& e, std::string_view code, std::string_view detail) {
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(e.detail.value_or(""), detail);
  }
};

TEST_F(KernelOpsTest, ImportAnswersTheViewWithProbedCapabilities) {
  set_default("2.6.4");
  // Instance b names "2.6", which does not count as 2.6.4, so used_by holds the names of a and c
  // and leaves out "lab".
  instances.refs = {{"a", "2.6.4", "office"}, {"b", "2.6", "lab"}, {"c", "2.6.4", "home"}};
  ScopedEnv flags("QRB_STANDIN_HELP_FLAGS", "--dev-name");
  // The spaces and the leading zero are gone from the stored version, so it equals the default set
  // above and is_default comes out true.
  auto v = import_kernel(backend(), input_for(" 02.6.4 "), run_here);
  ASSERT_TRUE(v) << v.error();
  fs::path dir = store().kernels_dir() / "easytier-2.6.4";
  EXPECT_EQ(v->version, "2.6.4");
  EXPECT_EQ(v->channel, "local");
  EXPECT_EQ(v->origin, "local");
  EXPECT_EQ(v->os, "linux");
  EXPECT_FALSE(v->is_stable);
  EXPECT_EQ(v->capabilities, (std::vector<std::string>{"--dev-name", "--help", "--version"}));
  EXPECT_EQ(v->capability_count, 3u);
  EXPECT_EQ(v->limits, (std::vector<std::string>{"local-import", "no-checksum-vs-upstream"}));
  EXPECT_EQ(v->core_path, (dir / "core").string());
  EXPECT_EQ(v->cli_path, (dir / "cli").string());
  // Names, in profile order: what the kernel rows show.
  EXPECT_EQ(v->used_by, (std::vector<std::string>{"office", "home"}));
  EXPECT_TRUE(v->is_default);
  // A successful import records no event, unlike an uninstall or a changed default.
  EXPECT_TRUE(events.events.empty());

  EXPECT_EQ(list_kernels(backend())->front().used_by, (std::vector<std::string>{"office", "home"}));
}

// An import refused for what the user typed says what to change, not that a kernel is broken.
TEST_F(KernelOpsTest, ImportRefusalsSayWhatToChange) {
  // The first case below depends on this import: it is refused because 2.6.4 is already there.
  ASSERT_TRUE(import_kernel(backend(), input_for("2.6.4"), run_here));
  fs::path dir = store().kernels_dir() / "easytier-2.6.4";
  // The core path alone is bad; the cli path still points into a good kit.
  ImportKernelInput wrong = input_for("2.7.0");
  wrong.core_path = (root_ / "nowhere" / "easytier-core").string();
  struct Case {
    ImportKernelInput input;
    std::string message, hint, detail;
  } cases[] = {
      {input_for("2.6.4"), "内核 2.6.4 已安装", "先在内核中心卸载已安装的 2.6.4，再导入这个版本",
       "manifest error at " + dir.string() + ": kernel version already installed; remove it first"},
      {wrong, "找不到要导入的内核程序",
       "检查路径：" + wrong.core_path + " 不存在或不是普通文件，填写 easytier-core / easytier-cli 的完整路径",
       "kernel binary not found in " + wrong.core_path},
  };
  for (const auto& c : cases) {
    auto r = import_kernel(backend(), c.input, run_here);
    ASSERT_FALSE(r) << c.message;
    // The plain mapping gives E1005 for a manifest error and E1002 for a missing binary. An import
    // answers both with B1005 and keeps the technical text in the detail.
    EXPECT_EQ(r.error().code, "B1005");
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().hint, c.hint);
    EXPECT_EQ(r.error().detail.value_or(""), c.detail);
  }
  EXPECT_EQ(list_kernels(backend())->size(), 1u);
}

// The paths a user picks are theirs: links to their programs install the programs themselves.
TEST_F(KernelOpsTest, ImportThroughLinksToTheUsersPrograms) {
  ImportKernelInput real = input_for("2.6.4");
  const fs::path links = root_ / "links";
  fs::create_directories(links);
  // The import is handed the paths of these links, not of the programs they point at.
  fs::create_symlink(real.core_path, links / "easytier-core");
  fs::create_symlink(real.cli_path, links / "easytier-cli");
  auto v = import_kernel(
      backend(), {"2.6.4", (links / "easytier-core").string(), (links / "easytier-cli").string()}, run_here);
  ASSERT_TRUE(v) << v.error();
  EXPECT_GT(v->capability_count, 0u);
  EXPECT_EQ(slurp(v->core_path), slurp(testing::standin_core()));
  EXPECT_EQ(slurp(v->cli_path), slurp(testing::standin_cli()));
}

TEST_F(KernelOpsTest, ImportSurvivesAFailedProbe) {
  ScopedEnv how("QRB_STANDIN_HELP", "silent");
  auto v = import_kernel(backend(), input_for("2.7.0"), run_here);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->capability_count, 0u);
  auto probed = probe_kernel(backend(), "2.7", run_here);
  ASSERT_FALSE(probed);
  EXPECT_EQ(probed.error().code, "E1003");
  auto bad = import_kernel(backend(), input_for("v2.7"), run_here);
  ASSERT_FALSE(bad);
  expect_error(bad.error(), "E1002", "invalid kernel version `v2.7` (expected digits and dots, e.g. 2.6.4)");
}

TEST_F(KernelOpsTest, ProbeVerifyAndViewsOrder) {
  // The store is empty here. The short "9.9" comes back as 9.9.0, so the error shows the
  // normalised version.
  expect_error(probe_kernel(backend(), "9.9", run_here).error(), "E1001", "kernel 9.9.0 is not installed");
  import("2.6.4");
  InstalledKernel newer = import("2.10.0", KernelOrigin::Downloaded);
  auto caps = probe_kernel(backend(), "2.10", run_here);
  ASSERT_TRUE(caps) << caps.error();
  EXPECT_EQ(caps->front(), "--config-file");

  auto views = list_kernels(backend());
  ASSERT_TRUE(views) << views.error();
  ASSERT_EQ(views->size(), 2u);
  // Newest first, with the parts compared as numbers: 10 is above 6. Compared as text, "2.6.4"
  // would rank higher.
  EXPECT_EQ((*views)[0].version, "2.10.0");
  EXPECT_EQ((*views)[0].channel, "stable");
  EXPECT_TRUE((*views)[0].is_stable);
  // The list agrees with the probe because a probe writes its result into the stored manifest.
  EXPECT_EQ((*views)[0].capability_count, caps->size());
  EXPECT_EQ((*views)[1].version, "2.6.4");
  EXPECT_TRUE((*views)[1].is_default);  // the stored default is 2.6.4

  // Changing the core after the install breaks its match with the digest in the manifest. The
  // mismatch is an answer with ok false, not an error, and the cli is judged on its own.
  spit(newer.core_path(), "tampered");
  auto verify = verify_kernel(backend(), "2.10.0");
  ASSERT_TRUE(verify) << verify.error();
  EXPECT_FALSE(verify->ok);
  EXPECT_FALSE(verify->core_ok);
  EXPECT_TRUE(verify->cli_ok);
  EXPECT_EQ(verify->expected_core, newer.manifest.sha256.core);
  EXPECT_TRUE(verify_kernel(backend(), "2.6.4")->ok);
}

TEST_F(KernelOpsTest, UninstallRefusalsAndRemoval) {
  import("2.6.4");
  import("2.7.0");
  import("2.8.0", KernelOrigin::Bundled);
  set_default("2.7.0");
  // Instance d with "2.6" shows up in no refusal below; the holders of 2.6.4 are b and c.
  instances.refs = {{"a", "2.7.0"}, {"b", "2.6.4"}, {"c", "2.6.4"}, {"d", "2.6"}};
  instances.running = {"c"};
  struct Case {
    std::string version, code, detail;
  } cases[] = {
      {"2.7", "E3001", "内核 2.7.0 是全局默认内核，先把默认切到其它版本再卸载"},
      {"2.6.4", "E3001", "被实例占用：b、c；其中正在运行：c（先停止或重启到其它内核）"},
      {"2.8.0", "E1005",
       "manifest error at " + (store().kernels_dir() / "easytier-2.8.0").string() +
           ": bundled kernel cannot be uninstalled; it ships with the app"},
      {"3.0.0", "E1001", "kernel 3.0.0 is not installed"},
  };
  // Kernel 2.7.0 is both the default and used by a, yet its refusal speaks of the default alone,
  // so that check answers first.
  for (const auto& c : cases) {
    auto r = uninstall_kernel(backend(), c.version);
    ASSERT_FALSE(r) << c.version;
    expect_error(r.error(), c.code, c.detail);
  }
  EXPECT_EQ(uninstall_kernel(backend(), "2.6.4").error().message, "配置字段不合法");
  // With nothing running the kernel is still held, but the part about running instances drops out
  // of the text.
  instances.running.clear();
  expect_error(uninstall_kernel(backend(), "2.6.4").error(), "E3001", "被实例占用：b、c");
  EXPECT_TRUE(events.events.empty());

  // A profile naming "2.6" does not hold "2.6.0".
  import("2.6.0");
  // The answer is the list after the removal: 2.6.4, 2.7.0 and 2.8.0 remain.
  auto after = uninstall_kernel(backend(), "2.6.0");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->size(), 3u);
  EXPECT_EQ(events.events, (std::vector<Event>{{"info", "kernel", "卸载内核", "已卸载 2.6.0"}}));
}

TEST_F(KernelOpsTest, SetDefaultKernel) {
  set_default("2.6.4");
  expect_error(set_default_kernel(backend(), "2.9").error(), "E1001", "kernel 2.9.0 is not installed");
  import("2.6.4");
  // Choosing the version that is already the default succeeds without an event.
  ASSERT_TRUE(set_default_kernel(backend(), "2.6.4"));
  EXPECT_TRUE(events.events.empty());
  import("2.9.0");
  // The input is trimmed and filled up before it is stored, so " 2.9 " is saved as 2.9.0.
  ASSERT_TRUE(set_default_kernel(backend(), " 2.9 "));
  EXPECT_EQ(store().load_global()->default_kernel_version, "2.9.0");
  EXPECT_EQ(events.events, (std::vector<Event>{{"info", "kernel", "默认内核", "已设为 2.9.0"}}));
}

// Several kinds share a code: manifest, io and store errors all become E1005. The detail has to
// equal the error's own text, which keeps the exact cause readable.
TEST(KernelErrorToApi, CatalogueRowsWithTheErrorText) {
  struct Case {
    KernelError error;
    std::string code;
  } cases[] = {
      {KernelError::not_installed("2.6.4"), "E1001"},
      {KernelError::invalid_version("x"), "E1002"},
      {KernelError::binary_not_found("/k/core"), "E1002"},
      {KernelError::probe("/k/core", "m"), "E1003"},
      {KernelError::checksum_mismatch("core", "a", "b"), "E1004"},
      {KernelError::corrupted("2.6.4", "cli"), "E1004"},
      {KernelError::manifest("/k", "m"), "E1005"},
      {KernelError::io("/k", "e"), "E1005"},
      {KernelError::store(config::StoreError::message("s")), "E1005"},
      {KernelError::download("extract", "m"), "E1006"},
  };
  for (const auto& c : cases) {
    ApiError e = kernel_error_to_api(c.error);
    EXPECT_EQ(e.code, c.code) << c.error;
    EXPECT_EQ(e.detail, c.error.to_string());
  }
  ApiError probe = kernel_error_to_api(KernelError::probe("/k/core", "m"));
  EXPECT_EQ(probe.message, "无法识别该内核版本的支持能力");
  EXPECT_EQ(probe.hint, "手动执行 `core --help` 确认二进制完整");
  EXPECT_EQ(KernelError::checksum_mismatch("core", "a", "b").to_string(),
            "checksum mismatch for core: expected a, got b");
  EXPECT_EQ(KernelError::download("extract", "m").to_string(), "kernel download failed at extract: m");
}

}  // namespace
}  // namespace qrb::kernel
