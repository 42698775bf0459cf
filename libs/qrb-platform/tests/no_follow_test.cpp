// Removing a tree that holds links: the links go, what they point to stays.
#include "qrb/platform/no_follow.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace qrb::platform;

namespace {

// Every test starts with home_, the folder removed from, beside outside_, which must survive. Both
// lie under root_, so a removal that follows a link out of home_ shows up as a lost or changed
// file in outside_.
class RemoveTree : public qrb::testkit::TempDir {
 protected:
  RemoveTree() : TempDir("qrb-nofollow-") {}
  void SetUp() override {
    // The base goes first because the paths below are built on its root_.
    TempDir::SetUp();
    outside_ = root_ / "outside";
    home_ = root_ / "home";
    spit(outside_ / "photo.jpg", "JPEG");
    spit(outside_ / "deep/profile.toml", "id = \"x\"");
    spit(root_ / "outside-file", "keep me");
    fs::create_directories(home_);
  }
  fs::path outside_, home_;
};

TEST_F(RemoveTree, LinksAtEveryPlaceGoThemselvesAndTheirTargetsStay) {
  // Taken before any link exists, so the comparison at the end covers all three removals.
  const auto before = snapshot(root_ / "outside");
  // A folder holding links to a folder and a file outside, one level down and at the top.
  spit(home_ / "inst/logs/core-1.log", "log");
  fs::create_directory_symlink(outside_, home_ / "inst/logs/linked-dir");
  fs::create_symlink(root_ / "outside-file", home_ / "inst/linked-file");
  fs::create_directory_symlink(outside_, home_ / "inst/sub");
  // The path itself a link.
  fs::create_directory_symlink(outside_, home_ / "whole");

  // "gone-already" was never made: removing a path that is not there counts as success, so callers
  // need no check beforehand.
  for (const char* target : {"inst", "whole", "gone-already"}) {
    EXPECT_FALSE(remove_tree(home_ / target, home_)) << target;
    // symlink_status looks at the entry itself. A plain exists() would follow a leftover link and
    // report it gone if its target had been deleted too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / target))) << target;
  }
  EXPECT_EQ(snapshot(outside_), before);
  EXPECT_EQ(slurp(root_ / "outside-file"), "keep me");
  EXPECT_TRUE(entries(home_).empty());
}

TEST_F(RemoveTree, ALinkOnTheWayStopsTheRemoval) {
  const auto before = snapshot(outside_);
  // Through this link, instances/deep names the real folder outside_/deep, so a removal that
  // followed it would find profile.toml and delete it.
  fs::create_directory_symlink(outside_, home_ / "instances");
  const auto ec = remove_tree(home_ / "instances/deep", home_);
  // Linux answers ELOOP when a link is opened with O_NOFOLLOW, and ENOTDIR when O_DIRECTORY is
  // given as well. Either one means the link was not followed.
  EXPECT_TRUE(ec == std::errc::not_a_directory || ec == std::errc::too_many_symbolic_link_levels)
      << ec.message();
  EXPECT_EQ(snapshot(outside_), before);
  // A file on the way.
  spit(home_ / "plain", "x");
  EXPECT_EQ(remove_tree(home_ / "plain/x", home_), std::errc::not_a_directory);
}

// A folder inside the home that is a link (the kernel store) is no place to remove from; the
// home itself may be reached through one.
TEST_F(RemoveTree, ATopFolderThatMustBeNoLinkStopsTheRemoval) {
  const auto before = snapshot(outside_);
  fs::create_directory_symlink(outside_, home_ / "kernels");
  // Here the link is the top folder itself, not a part of the path below it. NoLink extends the
  // refusal to that folder.
  const auto ec = remove_tree(home_ / "kernels/deep", home_ / "kernels", TopFolder::NoLink);
  EXPECT_TRUE(ec == std::errc::not_a_directory || ec == std::errc::too_many_symbolic_link_levels)
      << ec.message();
  EXPECT_EQ(snapshot(outside_), before);
  // fs::remove takes away the link and not its target. The same call then succeeds on a real
  // folder, which shows that the link alone caused the refusal.
  fs::remove(home_ / "kernels");
  spit(home_ / "kernels/deep/f", "x");
  EXPECT_FALSE(remove_tree(home_ / "kernels/deep", home_ / "kernels", TopFolder::NoLink));
  EXPECT_TRUE(entries(home_ / "kernels").empty());
}

TEST_F(RemoveTree, RefusesPathsNotBelowItsFolder) {
  // The folder itself is refused as well as what lies beside or above it. home_/a/../../outside
  // begins with home_ as text but works out to root_/outside, so comparing prefixes would not be
  // enough.
  for (const fs::path& path :
       {home_, home_ / "..", home_ / "../outside", root_ / "outside", home_ / "a/../../outside"})
    EXPECT_EQ(remove_tree(path, home_), std::errc::invalid_argument) << path;
  EXPECT_TRUE(fs::exists(outside_ / "photo.jpg"));
  EXPECT_TRUE(fs::exists(home_));
}

// The bound is pinned from both sides: 130 levels below top are refused, 100 levels below ok are
// removed along with the file at the bottom. The refusal reuses the error for too many links,
// though no link is involved.
TEST_F(RemoveTree, ATreeDeeperThanItsBoundIsRefused) {
  fs::path deep = home_ / "top";
  for (int i = 0; i < 130; ++i) deep /= "d";
  fs::create_directories(deep);
  EXPECT_EQ(remove_tree(home_ / "top", home_), std::errc::too_many_symbolic_link_levels);
  fs::path shallow = home_ / "ok";
  for (int i = 0; i < 100; ++i) shallow /= "d";
  spit(shallow / "f", "x");
  EXPECT_FALSE(remove_tree(home_ / "ok", home_));
  EXPECT_FALSE(fs::exists(home_ / "ok"));
}

TEST_F(RemoveTree, TheWritersTemporaryFilesHaveTheirPattern) {
  const std::string name = atomic_temp_name("servers.qrb.toml");
  EXPECT_TRUE(is_atomic_temp_name(name)) << name;
  // rfind with position 0 can match at the start alone, so this asks whether the name begins with
  // the target's name and a dot.
  EXPECT_EQ(name.rfind("servers.qrb.toml.", 0), 0u) << name;
}

// Every writer below the home walks down through this: a link or a file on the way stops it,
// named; missing folders are made only when asked, and never through a link.
TEST_F(RemoveTree, OpeningBelowTheHomeStopsAtALinkOrAFileAndNamesIt) {
  fs::create_directories(home_ / "instances/a");
  fs::create_directory_symlink(outside_, home_ / "instances/linked");
  fs::create_directory_symlink(outside_, home_ / "secrets");
  spit(home_ / "instances/file", "x");
  // where is the first part of the path at which the walk must stop, relative to home_.
  struct Case {
    const char* path;
    std::errc err;
    const char* where;
  };
  // instances/linked/deep does exist through the link, yet the walk has to stop one part earlier
  // and name instances/linked. A path that leaves the home is reported whole.
  for (const Case& c :
       {Case{"instances/linked", std::errc::too_many_symbolic_link_levels, "instances/linked"},
        Case{"instances/linked/deep", std::errc::too_many_symbolic_link_levels, "instances/linked"},
        Case{"secrets", std::errc::too_many_symbolic_link_levels, "secrets"},
        Case{"instances/file/logs", std::errc::not_a_directory, "instances/file"},
        Case{"instances/missing/logs", std::errc::no_such_file_or_directory, "instances/missing"},
        Case{"../outside", std::errc::invalid_argument, "../outside"}}) {
    // 0 makes nothing, 0700 is the mode for folders that are missing. The order matters: the run
    // with 0700 creates instances/missing, after which the run with 0 would no longer fail there.
    for (unsigned create : {0u, 0700u}) {
      std::error_code ec;
      fs::path where;
      const UniqueFd fd = open_dir_beneath(home_ / c.path, home_, ec, create, &where);
      // The missing folder is the one case that creating cures. Links, files and paths outside the
      // home fail the same way with either value.
      if (create != 0 && c.err == std::errc::no_such_file_or_directory) {
        EXPECT_TRUE(fd) << c.path << ": " << ec.message();
        auto made = HeldDir::open_top(home_)->stat(c.path);
        EXPECT_TRUE(made && S_ISDIR(made->st_mode)) << c.path;
        continue;
      }
      EXPECT_FALSE(fd) << c.path;
      EXPECT_EQ(ec, c.err) << c.path << ": " << ec.message();
      EXPECT_EQ(where, home_ / c.where) << c.path;
    }
  }
  EXPECT_FALSE(fs::exists(outside_ / "deep/logs"));
  std::error_code ec;
  EXPECT_TRUE(open_dir_beneath(home_ / "instances/a", home_, ec)) << ec.message();
  // The home itself may be opened, whereas remove_tree refuses it.
  EXPECT_TRUE(open_dir_beneath(home_, home_, ec)) << ec.message();
}

TEST(AtomicTempName, OnlyTheWritersOwnPattern) {
  struct Case {
    const char* name;
    bool ours;
  };
  // The list type is spelled out because nested braces alone give the loop nothing to deduce a
  // type from.
  for (const Case& c : std::initializer_list<Case>{
           {"servers.qrb.toml.0123456789abcdef.tmp", true},
           {"x.dpapi.ffffffffffffffff.tmp", true},
           {"a.0000000000000000.tmp", true},
           {".0000000000000000.tmp", false},  // no target name
           {"servers.qrb.tmp", false},
           {"servers.qrb.toml.0123456789ABCDEF.tmp", false},
           {"servers.qrb.toml.0123456789abcde.tmp", false},
           {"servers.qrb.toml.0123456789abcdef0.tmp", false},
           {"servers.qrb.toml-0123456789abcdef.tmp", false},
           {"servers.qrb.toml.0123456789abcdef.tmp~", false},
           {"notes.tmp", false},
       })
    EXPECT_EQ(is_atomic_temp_name(c.name), c.ours) << c.name;
}

}  // namespace
