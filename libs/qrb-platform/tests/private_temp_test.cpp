/*
 * Exercises the choice and making of a private temporary folder: quorbel inside the user's runtime
 * folder where that folder is fit for it, otherwise quorbel- and the user id inside the temporary
 * folder. The tests go from the bare choice of a path, through making and tightening one folder,
 * to the whole decision against real folders that are foreign, too open or missing. Those that
 * reach the fallback point TMPDIR into root_ and put it back, because the environment belongs to
 * the whole process. Giving a folder to another user needs root, so those checks are skipped for
 * anyone else.
 */
#include "qrb/platform/private_temp.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace qrb::platform;

namespace {

class PrivateTemp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart. Tests within one process
    // share the name, hence the wipe before and after.
    root_ = fs::temp_directory_path() / ("qrb-private-temp-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  static unsigned mode_of(const fs::path& p) {
    // Zeroed first, so a path that cannot be examined reads as mode 0 and fails a comparison with
    // 0700.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  fs::path root_;
};

TEST_F(PrivateTemp, PathPrefersTheRuntimeFolder) {
  EXPECT_EQ(private_temp_path(std::string("/run/user/1000"), "/tmp"), fs::path("/run/user/1000/quorbel"));
  // The user id is part of the name because a temporary folder is shared between users. An unset
  // runtime folder and an empty one both lead here.
  const fs::path fallback = fs::path("/var/tmp") / ("quorbel-" + std::to_string(::geteuid()));
  EXPECT_EQ(private_temp_path(std::nullopt, "/var/tmp"), fallback);
  EXPECT_EQ(private_temp_path(std::string(), "/var/tmp"), fallback);
}

TEST_F(PrivateTemp, CreatesTheFolderPrivateAndTightensAnOpenOne) {
  // Neither runtime nor quorbel exists yet: ensure_private_dir makes the missing parent as well,
  // which private_temp_dir_for must not do for a runtime folder.
  const fs::path dir = root_ / "runtime" / "quorbel";
  ASSERT_TRUE(ensure_private_dir(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(mode_of(dir), 0700u);

  ::chmod(dir.c_str(), 0777);
  ASSERT_TRUE(ensure_private_dir(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(PrivateTemp, RefusesAForeignOrFakeFolder) {
  const fs::path target = root_ / "elsewhere";
  fs::create_directories(target);
  // The target belongs to us and would pass by itself, so it is the link that gets refused, and
  // the error names the link.
  const fs::path link = root_ / "link";
  fs::create_directory_symlink(target, link);
  auto r = ensure_private_dir(link);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path, link);

  const fs::path file = root_ / "file";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  EXPECT_FALSE(ensure_private_dir(file));

  // The checks above have already run by now, although the test is then reported as skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  const fs::path foreign = root_ / "foreign";
  fs::create_directories(foreign);
  // The test runs as user 0 here, so 65534 is another user.
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  auto f = ensure_private_dir(foreign);
  ASSERT_FALSE(f);
  EXPECT_NE(f.error().message.find("another user"), std::string::npos);
  EXPECT_FALSE(owned_by_current_user(foreign));
  EXPECT_TRUE(owned_by_current_user(target));
}

TEST_F(PrivateTemp, AnotherUsersRuntimeFolderGivesWayToTheTemporaryOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  const fs::path tmp = root_ / "tmp";
  fs::create_directories(tmp);
  const char* old_tmpdir = std::getenv("TMPDIR");
  // Copied because setenv may invalidate what getenv returned. Afterwards old_tmpdir serves just
  // to tell whether the variable was set at all.
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);

  const fs::path own = root_ / "own-run";
  fs::create_directories(own);
  // Access for the owner alone is required: a runtime folder of mode 0755 would be passed over.
  fs::permissions(own, fs::perms::owner_all);
  const fs::path users = root_ / "user-run";
  fs::create_directories(users);
  ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);

  auto ours = private_temp_dir_for(own.string());
  auto theirs = private_temp_dir_for(users.string());
  auto missing = private_temp_dir_for((root_ / "not-yet").string());
  // The variable is restored before the first ASSERT, since a failing ASSERT returns at once and
  // would leave TMPDIR changed for later tests.
  if (old_tmpdir)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");

  ASSERT_TRUE(ours);
  EXPECT_EQ(*ours, own / "quorbel");
  ASSERT_TRUE(theirs) << theirs.error().message;
  EXPECT_EQ(*theirs, tmp / ("quorbel-" + std::to_string(::geteuid())));
  EXPECT_FALSE(fs::exists(users / "quorbel"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, root_ / "not-yet" / "quorbel");
}

// A runtime folder that others may write, or that is not ours alone, is not used: another user
// could rename our folder aside and put his own in its place.
TEST_F(PrivateTemp, ARuntimeFolderNotOursAloneGivesWayToTheTemporaryOne) {
  const fs::path tmp = root_ / "tmp";
  fs::create_directories(tmp);
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const fs::path shared = root_ / "shared-run";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 0777);
  // Others can read this folder but not write to it, and it is still turned down: the runtime
  // folder has to be closed to them entirely.
  const fs::path open = root_ / "open-run";
  fs::create_directories(open);
  ::chmod(open.c_str(), 0755);
  // One call returns an object that knows its path, the other the path itself. Both must come to
  // the same decision.
  auto from_shared = hold_private_temp_dir_for(shared.string());
  auto from_open = private_temp_dir_for(open.string());
  if (old_tmpdir)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");

  const fs::path fallback = tmp / ("quorbel-" + std::to_string(::geteuid()));
  ASSERT_TRUE(from_shared) << from_shared.error().message;
  EXPECT_EQ(from_shared->path(), fallback);
  ASSERT_TRUE(from_open);
  EXPECT_EQ(*from_open, fallback);
  EXPECT_FALSE(fs::exists(shared / "quorbel"));
  EXPECT_FALSE(fs::exists(open / "quorbel"));
  EXPECT_EQ(mode_of(fallback), 0700u);
}

// A runtime folder the session has not made yet is made only where no other user may write, never
// with its parents: otherwise the temporary folder serves, and nothing is made. The rule is the
// same one the folder of another user is picked by.
TEST_F(PrivateTemp, AMissingRuntimeFolderIsMadeOnlyInAParentNoOtherUserMayWrite) {
  const fs::path tmp = root_ / "tmp";
  fs::create_directories(tmp);
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const fs::path shared = root_ / "shared";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 0777);
  const fs::path fallback = tmp / ("quorbel-" + std::to_string(::geteuid()));
  struct Case {
    fs::path runtime;
    fs::path expected;
  };
  // The parent decides: root_ is writable by us alone, so fresh is made. shared has mode 0777, and
  // gone does not exist, so run is made in neither.
  for (const Case& c : {Case{root_ / "fresh", root_ / "fresh" / "quorbel"}, Case{shared / "run", fallback},
                        Case{root_ / "gone" / "run", fallback}}) {
    auto dir = private_temp_dir_for(c.runtime.string());
    ASSERT_TRUE(dir) << c.runtime << ": " << dir.error().message;
    EXPECT_EQ(*dir, c.expected) << c.runtime;
    // The runtime folder must exist exactly when it was chosen. A fallback that had created it
    // first would be caught here.
    EXPECT_EQ(fs::exists(fs::symlink_status(c.runtime)), c.expected != fallback) << c.runtime;
  }
  EXPECT_FALSE(fs::exists(root_ / "gone"));
  if (old_tmpdir)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");

  // Ours is no other user's.
  EXPECT_TRUE(usable_runtime_dir((root_ / "fresh").string(), ::geteuid()));
  // The next user id stands for another user without needing root: the folder is ours, so it is
  // unusable for them.
  EXPECT_FALSE(usable_runtime_dir((root_ / "fresh").string(), ::geteuid() + 1));
  // The fallback carries the id that was asked about and not the caller's: for a caller with id
  // 1000 it ends in quorbel-1001.
  EXPECT_EQ(private_temp_path_of((root_ / "fresh").string(), ::geteuid() + 1),
            fs::temp_directory_path() / ("quorbel-" + std::to_string(::geteuid() + 1)));
}

}  // namespace
