// The kernel store as a backend meets it: what interrupted installs and downloads left is cleared
// when it opens its home, and a kernel reached through a link is never started.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "backend_fixture.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/kernel/download.hpp"
#include "qrb/testing/temp_dir.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;
using KernelStoreAtStart = testing::BackendTest;

// The stream is a temporary, closed at the end of its statement, so the file is complete on
// return.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

TEST_F(KernelStoreAtStart, StagingFoldersAndDownloadsOfEndedProcessesGoAtStart) {
  // Clearing happens while a home is being opened, so the fixture's backend goes first and init()
  // below opens the same home again with the leftovers in place.
  backend_.reset();
  const fs::path staging = home_ / "kernels" / ".easytier-2.7.0.new-0123456789abcdef";
  write(staging / "core", std::string(4096, 'c'));
  const fs::path run = root_ / "run";
  fs::create_directories(run / "quorbel");
  ::chmod((run / "quorbel").c_str(), 0700);
  // A child that has exited keeps its pid as a zombie until it is reaped. Only after waitpid does
  // the pid belong to no process, which is what makes the download folder named after it stale.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const fs::path dead = run / "quorbel" / kernel::download_folder_name(ended, "2.7.0");
  // This test's own pid stands for a download still under way, so its folder has to survive.
  const fs::path live = run / "quorbel" / kernel::download_folder_name(::getpid(), "2.7.1");
  write(dead / "easytier-linux-x86_64-v2.7.0.zip", std::string(4096, 'z'));
  write(live / "easytier-linux-x86_64-v2.7.1.zip", std::string(4096, 'z'));

  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the string getenv returned.
  const std::string saved = old ? old : "";
  fs::permissions(run, fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  backend_ = init();
  // Restored before the first assertion: a failing ASSERT leaves the test at once and would leak
  // the changed variable into later tests of this process.
  if (old)
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(backend_);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live / "easytier-linux-x86_64-v2.7.1.zip"));
  EXPECT_TRUE(fs::exists(home_ / "kernels" / "easytier-2.6.4" / "manifest.json"));
}

TEST_F(KernelStoreAtStart, AKernelReachedThroughALinkIsNotStarted) {
  CreateInstanceInput in;
  in.name = "linked-kernel";
  in.secret = "s";
  in.kind = config::InstanceKind::Relay;
  in.kernel_version = "2.6.4";
  auto v = create_instance(*backend_, in);
  ASSERT_TRUE(v) << v.error();
  const fs::path kernels = home_ / "kernels";
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  // The version folder a link to the whole kernel, then the store folder a link to a store.
  fs::rename(kernels / "easytier-2.6.4", outside / "easytier-2.6.4");
  fs::create_directory_symlink(outside / "easytier-2.6.4", kernels / "easytier-2.6.4");
  // The snapshot is taken on each call, after the folders were moved, so each layout is compared
  // with itself. A start that wrote through the link would show up as a difference.
  auto refused_unchanged = [&] {
    const auto before = testkit::tree_snapshot(outside);
    auto refused = start_instance(*backend_, v->id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "E1001");
    EXPECT_EQ(testkit::tree_snapshot(outside), before);
  };
  refused_unchanged();
  // Removes just the link; its target stays in the outside folder. The real version folder then
  // goes back into the moved store, leaving the store folder as the one link on the way to the
  // kernel.
  fs::remove(kernels / "easytier-2.6.4");
  fs::rename(kernels, outside / "kernels");
  fs::rename(outside / "easytier-2.6.4", outside / "kernels" / "easytier-2.6.4");
  fs::create_directory_symlink(outside / "kernels", kernels);
  refused_unchanged();
}

}  // namespace
}  // namespace qrb::ipc
