#include "qrb/appcore/home_owner.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qrb/testing/temp_home.hpp"

namespace qrb::appcore {
namespace {

namespace fs = std::filesystem;

class HomeOwner : public config::testing::TempHome {};

uid_t owner(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_uid;
}

TEST_F(HomeOwner, RootsFilesGoToTheHomesOwnerLinksAndSecondNamesAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as the tests run";
  const uid_t user = 40123;
  const gid_t group = 40123;
  auto user_home = root_ / "alice";
  auto home = user_home / ".quorbel";
  fs::create_directories(home / "instances" / "a" / "logs");
  spit(home / "instances" / "a" / "core.toml", "x");
  spit(home / "logs" / "app-2026-01-01.log", "x");
  auto outside = root_ / "outside.txt";
  spit(outside, "root's own file");
  fs::create_symlink(outside, home / "link");
  // A second name of an outside file (root's own) is no file of the home's to hand over, nor is
  // a folder a link leads to.
  auto outside_dir = root_ / "outside-dir";
  spit(outside_dir / "f", "x");
  fs::create_hard_link(outside, home / "second-name");
  fs::create_directory_symlink(outside_dir, home / "instances" / "linked");
  ASSERT_EQ(::chown(user_home.c_str(), user, group), 0);
  ASSERT_EQ(::chown(root_.c_str(), 0, 0), 0);

  give_home_to_owner(home);
  for (auto p : {home, home / "instances", home / "instances" / "a" / "logs",
                 home / "instances" / "a" / "core.toml", home / "logs" / "app-2026-01-01.log", home / "link"})
    EXPECT_EQ(owner(p), user) << p;
  EXPECT_EQ(owner(outside), 0u);
  EXPECT_EQ(owner(outside_dir), 0u);
  EXPECT_EQ(owner(outside_dir / "f"), 0u);

  // A home whose user is root itself is left alone.
  auto root_home = root_ / "roothome" / ".quorbel";
  fs::create_directories(root_home);
  give_home_to_owner(root_home);
  EXPECT_EQ(owner(root_home), 0u);
}

}  // namespace
}  // namespace qrb::appcore
