#include "qrb/kernel/bundled_kernel.hpp"

#include "kernel_fixture.hpp"
#include "qrb/kernel/install.hpp"

namespace qrb::kernel {
namespace {

using testing::Event;
using testing::KernelHome;
using testing::ScopedEnv;

class BundledKernelTest : public KernelHome {
 protected:
  // The folder `kernel` beside a program, as a package ships it.
  fs::path shipped() {
    fs::path folder = root_ / "app" / "kernel";
    fs::create_directories(folder);
    fs::copy_file(testing::standin_core(), folder / "core", fs::copy_options::overwrite_existing);
    fs::copy_file(testing::standin_cli(), folder / "cli", fs::copy_options::overwrite_existing);
    // The lookup starts from the program's path, so an empty file stands in for the program; the
    // answer must be the `kernel` folder next to it.
    spit(root_ / "app" / "quorbel", "");
    auto found = find_bundled_kernel_beside(root_ / "app" / "quorbel");
    EXPECT_EQ(found, folder);
    return folder;
  }
  BundledImport run(const std::optional<fs::path>& folder) {
    return import_bundled_kernel(kernels(), folder, events, runner);
  }
};

TEST_F(BundledKernelTest, ImportsOnceAsBundledStable) {
  ScopedEnv v("QRB_STANDIN_VERSION", "easytier-core 2.6.4-xyz");
  fs::path folder = shipped();
  int locks = 0;
  // The callback counts its own calls: one import must run it exactly once.
  EXPECT_EQ(import_bundled_kernel(kernels(), folder, events, runner, [&] { return ++locks; }),
            BundledImport::Imported);
  EXPECT_EQ(locks, 1);
  auto k = load_installed_kernel(kernels(), "2.6.4");
  ASSERT_TRUE(k) << k.error();
  EXPECT_EQ(k->manifest.origin, KernelOrigin::Bundled);
  EXPECT_EQ(k->manifest.channel, KernelChannel::Stable);
  EXPECT_FALSE(k->manifest.capabilities.empty());
  EXPECT_EQ(events.events, (std::vector<Event>{{"info", "system", "system", "已自动导入随包内核 2.6.4"}}));

  std::string manifest = slurp(k->dir / "manifest.json");
  // A second import of the same version must leave the manifest byte for byte as it was and log
  // nothing more.
  EXPECT_EQ(run(folder), BundledImport::AlreadyInstalled);
  EXPECT_EQ(events.events.size(), 1u);
  EXPECT_EQ(slurp(k->dir / "manifest.json"), manifest);
  EXPECT_EQ(run(std::nullopt), BundledImport::NoBundledKernel);
}

TEST_F(BundledKernelTest, LeavesADownloadedEntryOfTheSameVersion) {
  import("2.6.4", KernelOrigin::Downloaded);
  EXPECT_EQ(run(shipped()), BundledImport::AlreadyInstalled);
  EXPECT_EQ(read_manifest(kernels().kernel_dir("2.6.4").value())->origin, KernelOrigin::Downloaded);
  EXPECT_TRUE(events.events.empty());
}

TEST_F(BundledKernelTest, SilentHelpStillImports) {
  ScopedEnv how("QRB_STANDIN_HELP", "silent");
  EXPECT_EQ(run(shipped()), BundledImport::Imported);
  EXPECT_TRUE(load_installed_kernel(kernels(), "2.6.4")->manifest.capabilities.empty());
  EXPECT_EQ(events.events, (std::vector<Event>{{"info", "system", "system", "已自动导入随包内核 2.6.4"}}));
}

TEST_F(BundledKernelTest, FailuresBecomeWarnEntries) {
  fs::path folder = shipped();
  {
    ScopedEnv v("QRB_STANDIN_VERSION", "core v2.6.4");
    EXPECT_EQ(run(folder), BundledImport::VersionProbeFailed);
  }
  // A folder of that version's name blocks the install.
  fs::create_directories(kernels().kernel_dir("2.6.4").value() / "junk");
  // The version's folder stays behind empty, and that alone blocks the install. The warning then
  // speaks of an installed version although `is_installed` below answers no, since no kernel was
  // written there.
  fs::remove(kernels().kernel_dir("2.6.4").value() / "junk");
  EXPECT_EQ(run(folder), BundledImport::InstallFailed);
  EXPECT_EQ(events.events,
            (std::vector<Event>{
                {"warn", "system", "system",
                 "随包内核版本探测失败：failed to probe capabilities of " + (folder / "core").string() +
                     ": 无法从 -V 输出识别版本号: core v2.6.4"},
                {"warn", "system", "system",
                 "随包内核导入失败：manifest error at " + kernels().kernel_dir("2.6.4").value().string() +
                     ": kernel version already installed; remove it first"},
            }));
  EXPECT_FALSE(is_installed(kernels(), "2.6.4"));
}

}  // namespace
}  // namespace qrb::kernel
