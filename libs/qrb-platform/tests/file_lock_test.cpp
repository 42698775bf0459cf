// The exclusive lock on a file: one holder at a time, let go when dropped or when its process dies.
#include "qrb/platform/file_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "qrb/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace qrb::platform;

namespace {

class FileLock : public qrb::testkit::TempDir {
 protected:
  FileLock() : TempDir("qrb-lock-") {}
};

TEST_F(FileLock, OneHolderAtATimeWithinAndAcrossProcesses) {
  const fs::path path = root_ / "backend.lock";
  {
    auto first = ExclusiveFileLock::try_take(path);
    ASSERT_TRUE(first) << first.error().message();
    auto second = ExclusiveFileLock::try_take(path);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::errc::operation_would_block);
  }
  // Dropped: free again, also for another process, which then holds it until it is killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = ExclusiveFileLock::try_take(path);
    char c = held ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, '1');
  EXPECT_EQ(ExclusiveFileLock::try_take(path).error(), std::errc::operation_would_block);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(ExclusiveFileLock::try_take(path));
  ::close(ready[0]);
  ::close(ready[1]);
}

// A lock file removed (by a user, a sync tool) while held admits no second holder, and the
// holder can tell its file is gone.
TEST_F(FileLock, RemovingTheHeldFileAdmitsNoSecondHolder) {
  const fs::path path = root_ / "backend.lock";
  auto first = ExclusiveFileLock::try_take(path);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->still_there());
  ASSERT_TRUE(fs::remove(path));
  EXPECT_FALSE(first->still_there());
  EXPECT_EQ(ExclusiveFileLock::try_take(path).error(), std::errc::operation_would_block);
  first = ExclusiveFileLock();
  EXPECT_TRUE(ExclusiveFileLock::try_take(path));
}

TEST_F(FileLock, NeverThroughALinkOrOnAFolder) {
  spit(root_ / "elsewhere", "x");
  fs::create_symlink(root_ / "elsewhere", root_ / "link.lock");
  EXPECT_EQ(ExclusiveFileLock::try_take(root_ / "link.lock").error(),
            std::errc::too_many_symbolic_link_levels);
  fs::create_directory(root_ / "dir.lock");
  EXPECT_FALSE(ExclusiveFileLock::try_take(root_ / "dir.lock"));
  EXPECT_EQ(slurp(root_ / "elsewhere"), "x");
}

}  // namespace
