// The held folder: nothing outside its top is reached through a link on the way or a folder
// swapped for one, whether the kernel resolves the way in one call or the walk does it.
#include "qrb/platform/held_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "qrb/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace qrb::platform;

namespace {

// The two ways of resolving a path. The tests run once with each and expect the same results and
// error codes.
enum class Way { Openat2, Walk };

// Builds a home folder with links leading to a sibling folder outside it. Tests act through
// handles on home and then compare the outside folder with the snapshot taken at setup, so a stray
// write, removal or mode change there shows up.
class HeldDirTest : public qrb::testkit::TempDir, public ::testing::WithParamInterface<Way> {
 protected:
  HeldDirTest() : TempDir("qrb-held-") {}
  void SetUp() override {
    TempDir::SetUp();
    // Set before the test opens its first folder, so its handles are resolved in the way under
    // test.
    held_dir_testing::force_component_walk(GetParam() == Way::Walk);
    home_ = root_ / "home";
    outside_ = root_ / "outside";
    spit(outside_ / "profile.toml", "outside");
    spit(outside_ / "deep/kernel.pid", "4242");
    fs::create_directories(home_ / "instances/a");
    spit(home_ / "instances/a/profile.toml", "mine");
    fs::create_directory_symlink(outside_, home_ / "instances/linked");
    fs::create_symlink(outside_ / "profile.toml", home_ / "instances/a/link.toml");
    // Taken last, once the outside files exist. The links live in home and are not part of it.
    before_ = snapshot(outside_);
  }
  void TearDown() override {
    // These switches belong to no handle and would stay on for later tests unless turned off here.
    held_dir_testing::force_component_walk(false);
    held_dir_testing::refuse_rename_flags(false);
    TempDir::TearDown();
  }
  static std::map<std::string, std::string> snapshot(const fs::path& dir) {
    return qrb::testkit::tree_snapshot_with_modes(dir);
  }
  HeldDir home() {
    auto held = HeldDir::open_top(home_);
    // An ASSERT macro returns without a value and cannot be used in a function that returns a
    // handle, hence EXPECT.
    EXPECT_TRUE(held);
    return std::move(held).value();
  }
  fs::path home_, outside_;
  std::map<std::string, std::string> before_;
};

TEST_P(HeldDirTest, EveryOperationRefusesALinkOnTheWayAndNamesIt) {
  const HeldDir h = home();
  const auto loop = std::errc::too_many_symbolic_link_levels;
  auto dir = h.open_dir("instances/linked/deep", 0700);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().ec, loop);
  // The error names the link that stopped the walk, not the full path that was asked for.
  EXPECT_EQ(dir.error().where, home_ / "instances/linked");
  // The list includes the modes that create or truncate, since following the link with one of
  // those would already alter the outside folder.
  for (FileAccess how : {FileAccess::Read, FileAccess::ReadCreate, FileAccess::ReadWrite, FileAccess::Append,
                         FileAccess::CreateNew, FileAccess::CreateTruncate}) {
    auto through = h.open_file("instances/linked/profile.toml", how);
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().ec, loop);
    EXPECT_EQ(through.error().where, home_ / "instances/linked");
    // The link in the file's own place.
    auto at = h.open_file("instances/a/link.toml", how);
    ASSERT_FALSE(at);
    // Creating a new file where a link stands fails with file_exists, because an exclusive create
    // counts the link itself as an existing entry. Modes that open an existing file report the
    // loop.
    EXPECT_TRUE(at.error().ec == loop || at.error().ec == std::errc::file_exists) << at.error().ec.message();
  }
  EXPECT_FALSE(h.stat("instances/linked/profile.toml"));
  EXPECT_EQ(h.remove_tree("instances/linked/deep"), loop);
  EXPECT_EQ(h.chmod_entry("instances/a/link.toml", 0777), loop);
  auto via = HeldDir::open(home_ / "instances/linked/deep", home_);
  ASSERT_FALSE(via);
  EXPECT_EQ(via.error().where, home_ / "instances/linked");
  // A plain file on the way.
  auto file_way = h.open_file("instances/a/profile.toml/x");
  ASSERT_FALSE(file_way);
  EXPECT_EQ(file_way.error().ec, std::errc::not_a_directory);
  // Climbing out, or an absolute path, is no way below the folder.
  for (const char* rel : {"../outside/profile.toml", "instances/../../outside/profile.toml", "/etc/passwd"})
    EXPECT_EQ(h.open_file(rel).error().ec, std::errc::invalid_argument) << rel;
  // A link removed as a tree goes itself; what it named stays.
  EXPECT_FALSE(h.remove_tree("instances/linked"));
  // symlink_status looks at the link itself. A plain exists would follow it and also report false
  // for a link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / "instances/linked")));
  EXPECT_EQ(snapshot(outside_), before_);
  EXPECT_EQ(h.read_file("instances/a/profile.toml").value_or("?"), "mine");
}

TEST_P(HeldDirTest, FilesAreCheckedOnTheOpenedDescriptor) {
  const HeldDir h = home();
  const HeldDir a = std::move(h.open_dir("instances/a")).value();
  // Nobody opens the other end of this pipe, so a blocking open would hang the test. A
  // non-blocking open for append fails with no_such_device_or_address for want of a reader, while
  // one for reading succeeds, so that case needs a check of the file type afterwards.
  ASSERT_EQ(::mkfifo((home_ / "instances/a/pipe").c_str(), 0600), 0);
  // This second name shares its bytes and mode with the outside file, so writing through it would
  // change that file without any symbolic link being involved.
  ASSERT_EQ(::link((outside_ / "profile.toml").c_str(), (home_ / "instances/a/second").c_str()), 0);
  struct Case {
    const char* name;
    FileAccess how;
    std::errc err;
  };
  // For CreateTruncate the link count has to be checked before the file is emptied. A truncation
  // at open time would return the right error too late, and the final snapshot would show the lost
  // bytes.
  for (const Case& c : {Case{"pipe", FileAccess::Read, std::errc::invalid_argument},
                        Case{"pipe", FileAccess::Append, std::errc::no_such_device_or_address},
                        Case{".", FileAccess::Read, std::errc::invalid_argument},
                        Case{"second", FileAccess::Append, std::errc::too_many_links},
                        Case{"second", FileAccess::CreateTruncate, std::errc::too_many_links},
                        Case{"second", FileAccess::ReadWrite, std::errc::too_many_links},
                        Case{"profile.toml", FileAccess::CreateNew, std::errc::file_exists},
                        Case{"missing", FileAccess::Read, std::errc::no_such_file_or_directory}}) {
    auto fd = a.open_file(c.name, c.how);
    ASSERT_FALSE(fd) << c.name;
    EXPECT_EQ(fd.error().ec, c.err) << c.name << ": " << fd.error().ec.message();
  }
  // A folder under its own name gives is_a_directory, whereas "." in the table above gives
  // invalid_argument.
  EXPECT_EQ(h.open_file("instances").error().ec, std::errc::is_a_directory);
  // A second name may be read (it changes nothing), but its mode is not changed.
  EXPECT_EQ(a.read_file("second").value_or("?"), "outside");
  EXPECT_EQ(a.chmod_entry("second", 0600), std::errc::too_many_links);
  // The file holds "mine", four bytes, against a limit of three: the read fails instead of
  // returning a cut text.
  EXPECT_EQ(a.read_file("profile.toml", 3).error().ec, std::errc::file_too_large);
  // A new file gets its mode exactly, whatever the umask.
  const mode_t old_mask = ::umask(077);
  // With umask 077 a plain create would turn 0644 into 0600, so the mode has to be set separately
  // on the new file.
  auto made = a.open_file("new.log", FileAccess::CreateNew, 0644);
  ::umask(old_mask);
  ASSERT_TRUE(made);
  struct stat st {};
  ASSERT_EQ(::fstat(made->get(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(snapshot(outside_), before_);
}

// A folder held open stays the folder that was checked: swapping it for a link afterwards sends
// nothing outside, and swapping it in a loop while others open it lets none of them out.
TEST_P(HeldDirTest, AFolderSwappedForALinkGetsNothingOutside) {
  const HeldDir h = home();
  const HeldDir a = std::move(h.open_dir("instances/a")).value();
  fs::rename(home_ / "instances/a", home_ / "instances/a-aside");
  fs::create_directory_symlink(outside_, home_ / "instances/a");
  // These calls return an error code, so EXPECT_FALSE means success. They work in the folder that
  // was opened, now named a-aside, although its old path leads outside.
  EXPECT_FALSE(a.write_atomic("profile.toml", "new", 0600));
  EXPECT_FALSE(a.create_exclusive("kernel.pid", "1", 0600));
  // The held folder has no deep, and removing a missing tree counts as success. The outside folder
  // does have one, so a call gone astray would show in the snapshot.
  EXPECT_FALSE(a.remove_tree("deep"));
  EXPECT_FALSE(a.unlink("kernel.pid"));
  EXPECT_EQ(slurp(home_ / "instances/a-aside/profile.toml"), "new");
  EXPECT_EQ(snapshot(outside_), before_);
  // Removes the link, not the folder behind it, and puts the real folder back for the loop below.
  fs::remove(home_ / "instances/a");
  fs::rename(home_ / "instances/a-aside", home_ / "instances/a");

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path real = home_ / "instances/a", aside = home_ / "instances/a.real",
                   link = home_ / "instances/a.link";
    std::error_code ec;
    fs::create_directory_symlink(outside_, link, ec);
    // Each turn parks the real folder, puts the link in its place and then undoes both. The path
    // is therefore a folder, a link or briefly nothing, and a finished turn leaves the real folder
    // in place.
    while (!stop) {
      fs::rename(real, aside, ec);
      fs::rename(link, real, ec);
      std::this_thread::yield();
      fs::rename(real, link, ec);
      fs::rename(aside, real, ec);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // The open may fail when it meets the link or the gap. Results in this loop are ignored,
    // because either outcome is allowed as long as the outside stays unchanged.
    if (auto dir = HeldDir::open(home_ / "instances/a", home_); dir) {
      (void)dir->write_atomic("profile.toml", "loop", 0600);
      (void)dir->remove_tree("deep");
      (void)dir->unlink("kernel.pid");
      (void)dir->chmod_entry("profile.toml", 0666);
    }
    // This file exists only outside, so an open that succeeds here has escaped and the appended
    // byte makes the snapshot differ.
    if (auto fd = h.open_file("instances/a/deep/kernel.pid", FileAccess::Append); fd)
      (void)::write(fd->get(), "x", 1);
    (void)h.remove_tree("instances/a/deep");
  }
  stop = true;
  // The thread uses local variables by reference and must end before they do; joining also ends
  // the swapping before the final comparison.
  swapper.join();
  EXPECT_EQ(snapshot(outside_), before_);
}

TEST_P(HeldDirTest, RenamesKeepWhatTheyMustNotReplace) {
  const HeldDir h = home();
  const HeldDir inst = std::move(h.open_dir("instances")).value();
  // A second handle on the same folder, used below as the other side of renames between two
  // folders.
  const HeldDir top = home();
  spit(home_ / "instances/b/profile.toml", "b");
  // The second pass acts as if rename flags were not supported, so NoReplace has to keep its
  // promise without them.
  for (bool refused : {false, true}) {
    held_dir_testing::refuse_rename_flags(refused);
    EXPECT_EQ(inst.rename("a", inst, "b", RenameMode::NoReplace), std::errc::file_exists) << refused;
    EXPECT_EQ(slurp(home_ / "instances/b/profile.toml"), "b");
    EXPECT_FALSE(inst.rename("a", top, "moved", RenameMode::NoReplace)) << refused;
    // Moves the folder back, since the next pass expects to find it as instances/a.
    EXPECT_FALSE(top.rename("moved", inst, "a", RenameMode::NoReplace)) << refused;
    EXPECT_EQ(slurp(home_ / "instances/a/profile.toml"), "mine");
  }
  held_dir_testing::refuse_rename_flags(true);
  // Without the flags an exchange is refused outright, while NoReplace still works. Nothing has
  // moved at this point, so the exchange below starts from the original places.
  EXPECT_EQ(inst.rename("a", inst, "b", RenameMode::Exchange), std::errc::invalid_argument);
  held_dir_testing::refuse_rename_flags(false);
  ASSERT_FALSE(inst.rename("a", inst, "b", RenameMode::Exchange));
  // After the exchange the name a leads to what was b, and its file reads "b".
  EXPECT_EQ(slurp(home_ / "instances/a/profile.toml"), "b");
  // A rename takes a single entry name. An empty name, a step upwards or a path with a slash is
  // refused, so the handle alone decides the folder.
  for (const char* bad : {"", "..", "a/b"})
    EXPECT_EQ(inst.rename(bad, inst, "c"), std::errc::invalid_argument);
}

TEST_P(HeldDirTest, MakesListsAndWritesInTheHeldFolder) {
  // Neither new nor logs exists yet; giving a mode asks for the missing folders to be made.
  auto made = HeldDir::open(home_ / "instances/new/logs", home_, 0700);
  ASSERT_TRUE(made) << made.error().ec.message();
  EXPECT_EQ(made->path(), home_ / "instances/new/logs");
  ASSERT_FALSE(made->write_atomic("core.log", "one", 0600));
  ASSERT_FALSE(made->write_atomic("core.log", "two", 0600));
  // write_atomic replaces an existing file, but create_exclusive refuses and leaves its text, so
  // the file still reads "two" below.
  EXPECT_EQ(made->create_exclusive("core.log", "three", 0600), std::errc::file_exists);
  EXPECT_FALSE(made->make_dir("sub", 0700));
  EXPECT_EQ(made->make_dir("sub", 0700), std::errc::file_exists);
  auto listed = made->list();
  ASSERT_TRUE(listed);
  std::set<std::string> names;
  for (const auto& e : *listed) names.insert(e.name);
  EXPECT_EQ(names, (std::set<std::string>{"core.log", "sub"}));
  // The folder has two entries and the limit is one: the listing fails instead of coming back
  // incomplete.
  EXPECT_EQ(made->list(1).error(), std::errc::file_too_large);
  EXPECT_EQ(slurp(home_ / "instances/new/logs/core.log"), "two");
  EXPECT_FALSE(made->chmod(0750));
  EXPECT_EQ(made->stat_self()->st_mode & 07777, 0750u);
  EXPECT_FALSE(made->sync());
  EXPECT_FALSE(made->remove_dir("sub"));
  EXPECT_FALSE(made->unlink("core.log"));
  // The file is already gone, and unlinking a missing name counts as success.
  EXPECT_FALSE(made->unlink("core.log"));
  EXPECT_TRUE(entries(home_ / "instances/new/logs").empty());
  // A missing top folder is made when asked; a top that must be no link refuses one.
  EXPECT_TRUE(HeldDir::open_top(root_ / "fresh/home", TopFolder::MayBeLink, 0700));
  fs::create_directory_symlink(outside_, root_ / "kernels");
  // The link leads to a real folder, so the refusal is about the link itself; MayBeLink accepts
  // the same path.
  EXPECT_EQ(HeldDir::open_top(root_ / "kernels", TopFolder::NoLink).error().ec, std::errc::not_a_directory);
  EXPECT_TRUE(HeldDir::open_top(root_ / "kernels", TopFolder::MayBeLink));
  // The path is not below the given top, which makes it an invalid argument before it matters that
  // it does not exist.
  EXPECT_EQ(HeldDir::open(root_ / "elsewhere", home_).error().ec, std::errc::invalid_argument);
}

// The second argument names the runs, so a failure shows whether it came from Openat2 or Walk.
INSTANTIATE_TEST_SUITE_P(BothWays, HeldDirTest, ::testing::Values(Way::Openat2, Way::Walk),
                         [](const auto& info) { return info.param == Way::Walk ? "Walk" : "Openat2"; });

}  // namespace
