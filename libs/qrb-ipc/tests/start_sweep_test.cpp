// What interrupted installs and downloads left is cleared when a backend opens its home.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "backend_fixture.hpp"
#include "qrb/kernel/download.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;
using StartSweep = testing::BackendTest;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // backend starts.
  std::ofstream(file) << text;
}

TEST_F(StartSweep, StagingFoldersAndDownloadsOfEndedProcessesGoAtStart) {
  // Ends the fixture's own backend, so the leftovers are planted first and `init()` below meets
  // them as a fresh start.
  backend_.reset();
  const fs::path staging = home_ / "kernels" / ".easytier-2.7.0.new-0123456789abcdef";
  write(staging / "core", std::string(4096, 'c'));
  const fs::path run = root_ / "run";
  fs::create_directories(run / "quorbel");
  ::chmod((run / "quorbel").c_str(), 0700);
  const pid_t ended = ::fork();
  // `_exit` skips the exit handlers and stream buffers the child inherited from the test program.
  if (ended == 0) ::_exit(0);
  // Until it is reaped the child stays a zombie whose pid still exists; afterwards the pid names
  // no process.
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  // With pid 4321 the name is "quorbel-dl-4321-2_7_0".
  const fs::path dead = run / "quorbel" / kernel::download_folder_name(ended, "2.7.0");
  const fs::path live = run / "quorbel" / kernel::download_folder_name(::getpid(), "2.7.1");
  write(dead / "easytier-linux-x86_64-v2.7.0.zip", std::string(4096, 'z'));
  write(live / "easytier-linux-x86_64-v2.7.1.zip", std::string(4096, 'z'));

  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied because `setenv` may invalidate what `getenv` returned; `old` is later tested only for
  // null.
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  backend_ = init();
  if (old)
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
  // Asserted only after the environment is restored, since a failed ASSERT returns at once.
  ASSERT_TRUE(backend_);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live / "easytier-linux-x86_64-v2.7.1.zip"));
  EXPECT_TRUE(fs::exists(home_ / "kernels" / "easytier-2.6.4" / "manifest.json"));
}

}  // namespace
}  // namespace qrb::ipc
