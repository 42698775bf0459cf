#include "qrb/appcore/instance_guard.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qrb/testing/temp_home.hpp"

namespace qrb::appcore {
namespace {

namespace fs = std::filesystem;

class InstanceGuard : public config::testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, as the tests run";
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    TempHome::TearDown();
  }
  static constexpr ServedUser kAlice{40123, 40124};
};

TEST_F(InstanceGuard, RootServesTheOwnerOfTheHomesFolder) {
  auto alice = root_ / "alice";
  fs::create_directories(alice);
  ASSERT_EQ(::chown(alice.c_str(), kAlice.uid, kAlice.gid), 0);
  auto own = root_ / "roots";
  fs::create_directories(own);
  EXPECT_EQ(served_user(alice / ".quorbel"), kAlice);
  EXPECT_EQ(served_user(own / ".quorbel"), (ServedUser{0, ::getegid()}));
  EXPECT_EQ(served_user(std::nullopt), (ServedUser{0, ::getegid()}));
}

TEST_F(InstanceGuard, TheServedUsersFolderIsMadeForThemAndAnyOtherIsRefused) {
  // The session's runtime folder is the user's alone, as the user's own copy requires.
  ASSERT_EQ(::chown((root_ / "run").c_str(), kAlice.uid, kAlice.gid), 0);
  ASSERT_EQ(::chmod((root_ / "run").c_str(), 0700), 0);
  auto socket = guard_socket(kAlice);
  ASSERT_TRUE(socket) << socket.error();
  EXPECT_EQ(*socket, root_ / "run" / "quorbel" / "instance.sock");
  struct stat st {};
  ASSERT_EQ(::lstat((root_ / "run" / "quorbel").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kAlice.uid);
  EXPECT_EQ(st.st_gid, kAlice.gid);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // Root's own folder there, or a link to one, is not the user's.
  fs::remove(root_ / "run" / "quorbel");
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "run" / "quorbel");
  auto linked = guard_socket(kAlice);
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find("not a folder of its own"), std::string::npos) << linked.error();
  fs::remove(root_ / "run" / "quorbel");
  fs::create_directories(root_ / "run" / "quorbel");
  auto roots = guard_socket(kAlice);
  ASSERT_FALSE(roots);
  EXPECT_NE(roots.error().find("owned by another user (uid 0)"), std::string::npos) << roots.error();
}

// A runtime folder that is not the user's alone (another's, or open to others) is not used: the
// per-user folder in the system temporary folder is, as the user's own copy does.
TEST_F(InstanceGuard, ARuntimeFolderNotTheUsersAloneGivesWayToTheTemporaryFolder) {
  const fs::path fallback = fs::temp_directory_path() / ("quorbel-" + std::to_string(kAlice.uid));
  for (unsigned mode : {0700u, 0777u}) {
    std::error_code ec;
    fs::remove_all(fallback, ec);
    ASSERT_EQ(::chown((root_ / "run").c_str(), mode == 0700 ? 0 : kAlice.uid, kAlice.gid), 0);
    ASSERT_EQ(::chmod((root_ / "run").c_str(), mode), 0);
    auto socket = guard_socket(kAlice);
    ASSERT_TRUE(socket) << socket.error();
    EXPECT_EQ(*socket, fallback / "instance.sock") << std::oct << mode;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "run" / "quorbel")));
    fs::remove_all(fallback, ec);
  }
}

}  // namespace
}  // namespace qrb::appcore
