// What a messy file system or a crash leaves in the kernel store: links in the store's place or
// a version's place, installs killed part-way, leftovers of earlier runs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "kernel_fixture.hpp"
#include "qrb/kernel/download.hpp"
#include "qrb/kernel/kernel_ops.hpp"
#include "qrb/kernel/store_leftovers.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::kernel {
namespace {

using testing::KernelHome;
using testing::run_here;

class StoreSafety : public KernelHome {
 protected:
  ImportKernelInput input_for(const std::string& version) {
    const fs::path kit = make_kit("op-" + version + "-" + std::to_string(kits_++));
    return {version, (kit / "easytier-core").string(), (kit / "easytier-cli").string()};
  }
  // A whole kernel folder outside the home, with a file of the user's beside the programs.
  fs::path outside_kernel(const std::string& version) {
    const InstalledKernel k = import(version);
    const fs::path out = root_ / "outside" / ("kernel-" + version);
    fs::create_directories(out.parent_path());
    fs::rename(k.dir, out);
    spit(out / "notes.txt", "the user's");
    return out;
  }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    auto views = list_kernels(backend());
    EXPECT_TRUE(views) << views.error();
    if (views)
      for (const auto& v : *views) out.push_back(v.version);
    return out;
  }
};

TEST_F(StoreSafety, ALinkedStoreHoldsNoKernelsAndItsTargetStays) {
  const fs::path target = root_ / "outside" / "kernels";
  fs::create_directories(target);
  fs::rename(outside_kernel("2.7.1"), target / "easytier-2.6.4");
  fs::remove_all(kernels().root());
  fs::create_directory_symlink(target, kernels().root());
  const auto before = snapshot(root_ / "outside");

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(listed().empty());
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
  EXPECT_NE(logged.find(kernels().root().string()), std::string::npos) << logged;

  auto removed = uninstall_kernel(backend(), "2.7.1");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().code, "E1001");
  auto imported = import_kernel(backend(), input_for("2.7.2"), run_here);
  ASSERT_FALSE(imported);
  EXPECT_NE(imported.error().detail.value_or("").find("Too many levels of symbolic links"), std::string::npos)
      << imported.error();
  // What an instance start asks.
  EXPECT_FALSE(is_installed(kernels(), "2.7.1"));
  EXPECT_EQ(ensure_kernel_intact(kernels(), "2.7.1").error().kind(), KernelError::Kind::NotInstalled);
  EXPECT_TRUE(sweep_store_leftovers(kernels()).empty());

  EXPECT_EQ(snapshot(root_ / "outside"), before);
  EXPECT_TRUE(fs::is_symlink(kernels().root()));
}

TEST_F(StoreSafety, ALinkedVersionFolderIsNoKernelAndOnlyTheLinkIsRemoved) {
  import("2.6.4");
  const fs::path entry = kernels().root() / "easytier-2.7.0";
  fs::create_directory_symlink(outside_kernel("2.7.0"), entry);
  const auto before = snapshot(root_ / "outside");

  EXPECT_EQ(listed(), std::vector<std::string>{"2.6.4"});
  EXPECT_FALSE(is_installed(kernels(), "2.7.0"));
  EXPECT_EQ(ensure_kernel_intact(kernels(), "2.7.0").error().kind(), KernelError::Kind::NotInstalled);
  auto imported = import_kernel(backend(), input_for("2.7.0"), run_here);
  ASSERT_FALSE(imported);
  EXPECT_NE(imported.error().detail.value_or("").find("kernel version already installed"), std::string::npos)
      << imported.error();
  EXPECT_EQ(snapshot(root_ / "outside"), before);

  auto removed = uninstall_kernel(backend(), "2.7.0");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
  EXPECT_EQ(snapshot(root_ / "outside"), before);
  ASSERT_TRUE(import_kernel(backend(), input_for("2.7.0"), run_here));
  EXPECT_EQ(listed(), (std::vector<std::string>{"2.7.0", "2.6.4"}));
  EXPECT_EQ(snapshot(root_ / "outside"), before);
}

// An import killed at any moment leaves the store without the version or with all of it, and
// the next start's sweep plus an import (after an uninstall when it was whole) always succeed.
TEST_F(StoreSafety, AnImportKilledAtAnyMomentLeavesNoVersionOrTheWholeOne) {
  const fs::path kit = root_ / "big-kit";
  fs::create_directories(kit);
  fs::copy_file(testing::standin_cli(), kit / "easytier-cli");
  {
    // A core large enough for the kill to land inside the copy and the digests.
    std::ofstream big(kit / "easytier-core", std::ios::binary);
    const std::string block(1 << 20, 'k');
    for (int i = 0; i < 48; ++i) big << block;
  }
  const KernelStore store = kernels();
  auto import_in_child = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      auto k = install_imported_kernel(store, "2.9.0", KernelChannel::Stable, kit / "easytier-core",
                                       kit / "easytier-cli");
      ::_exit(k ? 0 : 1);
    }
    return child;
  };
  // How long one import takes here, so the kills spread over all of it.
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  const pid_t timed = import_in_child();
  ASSERT_EQ(::waitpid(timed, &status, 0), timed);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(remove_kernel(store, "2.9.0"));

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(0, took.count() * 5 / 4);
  int whole = 0, absent = 0;
  for (int trial = 0; trial < 16; ++trial) {
    SCOPED_TRACE(trial);
    const pid_t child = import_in_child();
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const fs::path entry = kernels().root() / "easytier-2.9.0";
    if (fs::exists(fs::symlink_status(entry))) {
      ++whole;
      auto intact = ensure_kernel_intact(store, "2.9.0");
      ASSERT_TRUE(intact) << intact.error();
      EXPECT_EQ(list_installed_kernels(store)->size(), 1u);
    } else {
      ++absent;
      EXPECT_TRUE(list_installed_kernels(store)->empty());
    }
    (void)sweep_store_leftovers(store);
    EXPECT_LE(entries(kernels().root()).size(), 1u) << "no staging folder after the sweep";
    if (fs::exists(fs::symlink_status(entry))) {
      ASSERT_TRUE(remove_kernel(store, "2.9.0"));
    }
    auto again = install_imported_kernel(store, "2.9.0", KernelChannel::Stable, kit / "easytier-core",
                                         kit / "easytier-cli");
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(remove_kernel(store, "2.9.0"));
  }
  std::printf("[ trials   ] %d whole, %d without the version (one import: %lld us)\n", whole, absent,
              static_cast<long long>(took.count()));
}

// What an older, interrupted install left: a version folder without its manifest. The start-up
// sweep removes it when it holds nothing but what an install writes, and uninstall removes it
// in any case, so the version can be installed again.
TEST_F(StoreSafety, VersionFoldersWithoutAManifestAreSweptOrUninstalled) {
  const fs::path root = kernels().root();
  struct Folder {
    std::string name;
    std::map<std::string, std::string> files;
    bool swept;
  } folders[] = {
      // A version folder without a manifest is no install of ours (installs are staged): the
      // user's own, whatever it holds, stays for an uninstall to remove.
      {"easytier-2.1.0", {{"core", "partial"}}, false},
      {"easytier-2.1.1",
       {{"core", "c"}, {"cli", "c"}, {"libwintun.so", "l"}, {"manifest.json.0123456789abcdef.tmp", "{"}},
       false},
      {"easytier-2.1.2", {}, false},
      {".easytier-2.1.3.new-0123456789abcdef", {{"core", "c"}, {"manifest.json", "{}"}}, true},
      {".easytier-2.1.4.old-fedcba9876543210", {{"core", "c"}}, true},
      // Moved aside by a replace that did not finish, and its place still empty: it goes back.
      {".easytier-2.1.9.old-fedcba9876543210", {{"core", "c"}, {"manifest.json", "{}"}}, true},
      // Anything else stays: a file of another kind, a manifest, a name not of ours.
      {"easytier-2.1.5", {{"core", "c"}, {"notes.txt", "the user's"}}, false},
      {"easytier-2.1.6", {{"core", "c"}, {"manifest.json", "not json"}}, false},
      {".easytier-2.1.7.new-0123", {{"core", "c"}}, false},
      {"other", {{"core", "c"}}, false},
  };
  for (const auto& f : folders) {
    fs::create_directories(root / f.name);
    for (const auto& [name, text] : f.files) spit(root / f.name / name, text);
  }
  // A staging-named link is not followed.
  spit(root_ / "outside" / "core", "theirs");
  fs::create_directory_symlink(root_ / "outside", root / ".easytier-2.1.8.new-0123456789abcdef");

  const auto removed = sweep_store_leftovers(kernels());
  for (const auto& f : folders) EXPECT_EQ(!fs::exists(root / f.name), f.swept) << f.name;
  EXPECT_EQ(removed.size(), 2u);
  EXPECT_EQ(slurp(root / "easytier-2.1.9" / "manifest.json"), "{}");
  EXPECT_EQ(slurp(root_ / "outside" / "core"), "theirs");

  for (const std::string version : {"2.1.0", "2.1.5", "2.1.6"}) {
    EXPECT_FALSE(install_imported_kernel(kernels(), version, KernelChannel::Stable,
                                         make_kit("k" + version) / "easytier-core",
                                         make_kit("c" + version) / "easytier-cli"))
        << version;
    auto gone = uninstall_kernel(backend(), version);
    ASSERT_TRUE(gone) << version << ": " << gone.error();
    EXPECT_FALSE(fs::exists(root / ("easytier-" + version)));
    import(version);
  }
}

// On a file system whose renames refuse flags (NFS, most FUSE): a replace still swaps the entry
// whole, and an entry a crashed replace moved aside goes back, or stays while it is the only copy.
TEST_F(StoreSafety, RenamesThatRefuseFlagsKeepOrPutBackTheMovedAsideEntry) {
  struct Refusal {
    Refusal() { platform::held_dir_testing::refuse_rename_flags(true); }
    ~Refusal() { platform::held_dir_testing::refuse_rename_flags(false); }
  } refusal;
  const fs::path root = kernels().root();
  import("2.2.0");
  const fs::path kit = make_kit("again");
  auto replaced = install_or_replace_kernel(kernels(), "2.2.0", KernelOrigin::Local, KernelChannel::Stable,
                                            kit / "easytier-core", kit / "easytier-cli");
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_TRUE(fs::exists(root / "easytier-2.2.0" / "manifest.json"));

  // A crash between the two renames of a replace: the installed entry lies aside, its place empty.
  const fs::path aside = root / ".easytier-2.2.0.old-0123456789abcdef";
  fs::rename(root / "easytier-2.2.0", aside);
  const std::string manifest = slurp(aside / "manifest.json");
  EXPECT_TRUE(sweep_store_leftovers(kernels()).empty());
  EXPECT_EQ(slurp(root / "easytier-2.2.0" / "manifest.json"), manifest);
  EXPECT_FALSE(fs::exists(aside));
}

// Each folder on the way of an install, a replace, an uninstall and the sweep swapped for a link
// to an outside tree, over and over while they run: the outside tree stays byte for byte.
TEST_F(StoreSafety, FoldersSwappedForLinksWhileTheStoreWorksLeaveTheOutsideTree) {
  const fs::path root = kernels().root();
  const fs::path outside = root_ / "outside-tree";
  spit(outside / "manifest.json", "outside manifest");
  spit(outside / "core", "outside core");
  spit(outside / "easytier-2.3.0" / "manifest.json", "outside entry");
  spit(outside / ".easytier-2.3.0.new-0123456789abcdef" / "core", "outside staging");
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(outside))
      if (e.is_regular_file()) files[fs::relative(e.path(), outside).string()] = slurp(e.path());
    return files;
  };
  const auto before = snapshot();
  import("2.3.0");
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const std::vector<fs::path> places{root, root / "easytier-2.3.0"};
    for (std::size_t i = 0; !done; ++i) {
      const fs::path& place = places[i % places.size()];
      std::error_code ec;
      const fs::path real = place.string() + ".real";
      fs::rename(place, real, ec);
      if (ec) continue;
      fs::create_directory_symlink(place == root ? outside : outside / "easytier-2.3.0", place, ec);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      fs::remove(place, ec);
      fs::rename(real, place, ec);
    }
  });
  for (int round = 0; round < 40; ++round) {
    const fs::path kit = make_kit("swap-" + std::to_string(round));
    (void)install_or_replace_kernel(kernels(), "2.3.0", KernelOrigin::Local, KernelChannel::Stable,
                                    kit / "easytier-core", kit / "easytier-cli");
    (void)install_kernel(kernels(), "2.3.1", KernelOrigin::Local, KernelChannel::Stable,
                         kit / "easytier-core", kit / "easytier-cli");
    (void)remove_kernel(kernels(), "2.3.1");
    (void)sweep_store_leftovers(kernels());
    (void)list_installed_kernels(kernels());
  }
  done = true;
  swapper.join();
  EXPECT_EQ(snapshot(), before);
}

TEST(StoreLeftoverNames, StagingAndDownloadNames) {
  EXPECT_TRUE(is_staging_folder_name(staging_folder_name("easytier-2.6.4", "new", "0123456789abcdef")));
  EXPECT_TRUE(is_staging_folder_name(".easytier-2.6.4.old-fedcba9876543210"));
  for (const char* name : {"easytier-2.6.4", ".easytier-2.6.4.new-0123456789ABCDEF",
                           ".easytier-.new-0123456789abcdef", ".easytier-2.6.4.tmp-0123456789abcdef",
                           ".other-2.6.4.new-0123456789abcdef", ".easytier-2.6.4.new-0123456789abcde"})
    EXPECT_FALSE(is_staging_folder_name(name)) << name;
  EXPECT_EQ(download_leftover_pid(download_folder_name(4242, "2.5.0-rc.1")), 4242);
  EXPECT_EQ(download_leftover_pid(download_folder_name(7, "2.4.5") + ".lock"), 7);
  for (const char* name : {"quorbel-dl-x-2_4_5", "quorbel-dl-12", "quorbel-dl-12-",
                           "quorbel-kernel-catalog.json", "quorbel-dl--2_4_5", "quorbel-dl-04000000-s",
                           "quorbel-dl-0-2_4_5", "quorbel-dl-12-2.4.5", "quorbel-dl-12-2_4_5.lock.lock"})
    EXPECT_EQ(download_leftover_pid(name), 0) << name;
}

class DownloadSweep : public qrb::testkit::TempDir {
 protected:
  DownloadSweep() : TempDir("qrb-dlsweep-") {}
};

TEST_F(DownloadSweep, FoldersOfProcessesThatNoLongerRunGoAndALiveOnesStay) {
  // A process that has ended (reaped, so its pid is free).
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  // A process that still runs.
  const pid_t live = ::fork();
  if (live == 0) {
    ::pause();
    ::_exit(0);
  }
  const fs::path temp = root_;
  auto make = [&](pid_t pid, const std::string& version) {
    const std::string name = download_folder_name(pid, version);
    spit(temp / name / "extract" / "easytier-linux-x86_64" / "easytier-core", std::string(4096, 'c'));
    spit(temp / (name + ".lock"), "");
    return name;
  };
  const std::string gone = make(dead, "2.4.5");
  const std::string running = make(live, "2.4.6");
  const std::string ours = make(::getpid(), "2.4.7");
  spit(temp / "quorbel-kernel-catalog.json", "[]");
  spit(temp / "quorbel-dl-x-2_4_8" / "f", "not a name of ours");
  spit(root_ / "elsewhere" / "keep", "theirs");
  fs::create_directory_symlink(root_ / "elsewhere", temp / download_folder_name(dead, "2.4.9"));

  const auto removed = sweep_download_leftovers(temp);
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  EXPECT_EQ(removed.size(), 2u);
  EXPECT_FALSE(fs::exists(temp / gone));
  EXPECT_FALSE(fs::exists(temp / (gone + ".lock")));
  for (const std::string& kept : {running, ours})
    EXPECT_TRUE(fs::exists(temp / kept / "extract") && fs::exists(temp / (kept + ".lock"))) << kept;
  EXPECT_TRUE(fs::exists(temp / "quorbel-kernel-catalog.json"));
  EXPECT_TRUE(fs::exists(temp / "quorbel-dl-x-2_4_8" / "f"));
  EXPECT_EQ(slurp(root_ / "elsewhere" / "keep"), "theirs");
}

}  // namespace
}  // namespace qrb::kernel
