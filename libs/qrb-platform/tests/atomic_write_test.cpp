#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace qrb::platform;

namespace {

class AtomicWrite : public qrb::testkit::TempDir {
 protected:
  AtomicWrite() : TempDir("qrb-atomic-") {}

  std::set<std::string> names() const { return entries(root_); }
  // Each writer's text names its writer and round and is long enough to take several writes.
  static std::string version(int writer, int round) {
    std::string head = std::to_string(writer) + ":" + std::to_string(round) + ":";
    return head + std::string(static_cast<std::size_t>(20000 + 997 * writer + round), 'a' + writer % 26) +
           "|";
  }
  static bool is_whole(const std::string& text) {
    auto a = text.find(':'), b = text.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) return false;
    return text == version(std::stoi(text.substr(0, a)), std::stoi(text.substr(a + 1, b - a - 1)));
  }
};

TEST_F(AtomicWrite, ReplacesTheTargetWithItsModeAndLeavesNothingBeside) {
  const fs::path target = root_ / "servers.qrb.toml";
  // Names an earlier build used for its temporary files are somebody else's now: left alone.
  ASSERT_FALSE(write_file_atomic(root_ / "servers.qrb.tmp", "stale", kDefaultFileMode));
  for (unsigned mode : {kPrivateFileMode, kDefaultFileMode}) {
    ::umask(077);
    ASSERT_FALSE(write_file_atomic(target, "text " + std::to_string(mode), mode));
    ::umask(022);
    EXPECT_EQ(slurp(target), "text " + std::to_string(mode));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
  EXPECT_EQ(names(), (std::set<std::string>{"servers.qrb.toml", "servers.qrb.tmp"}));
  EXPECT_EQ(slurp(root_ / "servers.qrb.tmp"), "stale");
}

TEST_F(AtomicWrite, EveryFailureNamesItsPlaceKeepsTheTargetAndRemovesTheTemporaryFile) {
  // A folder that does not exist: nothing could be created in it.
  auto missing = write_file_atomic(root_ / "none" / "f.toml", "x", kDefaultFileMode);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.path, root_ / "none");
  // A folder in the target's place: the rename fails after the text was written.
  fs::create_directories(root_ / "book.toml" / "inside");
  auto over_folder = write_file_atomic(root_ / "book.toml", "x", kDefaultFileMode);
  ASSERT_TRUE(over_folder);
  EXPECT_EQ(over_folder.path, root_ / "book.toml");
  EXPECT_TRUE(fs::is_directory(root_ / "book.toml" / "inside"));
  EXPECT_EQ(names(), std::set<std::string>{"book.toml"});
}

// Many writers of one file at once: a reader only ever meets one writer's whole text, the last
// rename wins whole, and no temporary file is left.
TEST_F(AtomicWrite, ConcurrentThreadsNeverTearTheFileOrLeaveTemporaryFiles) {
  const fs::path target = root_ / "book.toml";
  ASSERT_FALSE(write_file_atomic(target, version(0, 0), kDefaultFileMode));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, failures{0};
  std::thread reader([&] {
    while (!done)
      if (!is_whole(slurp(target))) ++torn;
  });
  std::vector<std::thread> writers;
  for (int w = 1; w <= 8; ++w)
    writers.emplace_back([&, w] {
      for (int round = 0; round < 12; ++round)
        if (write_file_atomic(target, version(w, round), kDefaultFileMode)) ++failures;
    });
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(is_whole(slurp(target)));
  EXPECT_EQ(names(), std::set<std::string>{"book.toml"});
}

// Several first writers race: exactly one file appears, whole, holding one writer's text, and no
// temporary file is left; later calls leave it alone.
TEST_F(AtomicWrite, ExclusiveCreateHasOneWinnerAndLeavesNothingElse) {
  const fs::path target = root_ / "secret.key";
  std::vector<std::error_code> results(8);
  std::vector<std::thread> racers;
  for (int w = 0; w < 8; ++w)
    racers.emplace_back(
        [&, w] { results[w] = create_file_exclusive(target, version(w, 0), kPrivateFileMode); });
  for (auto& t : racers) t.join();
  int winners = 0;
  for (const auto& ec : results) {
    if (!ec)
      ++winners;
    else
      EXPECT_EQ(ec, std::errc::file_exists) << ec.message();
  }
  EXPECT_EQ(winners, 1);
  const std::string text = slurp(target);
  EXPECT_TRUE(is_whole(text));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, kPrivateFileMode);
  EXPECT_EQ(create_file_exclusive(target, "other", kPrivateFileMode), std::errc::file_exists);
  EXPECT_EQ(slurp(target), text);
  EXPECT_EQ(names(), std::set<std::string>{"secret.key"});
}

TEST_F(AtomicWrite, TwoProcessesWritingOneFileNeverTearIt) {
  const fs::path target = root_ / "book.toml";
  ASSERT_FALSE(write_file_atomic(target, version(0, 0), kDefaultFileMode));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int bad = 0;
    for (int round = 0; round < 40; ++round) {
      if (write_file_atomic(target, version(1, round), kDefaultFileMode)) ++bad;
      if (!is_whole(slurp(target))) ++bad;
    }
    ::_exit(bad == 0 ? 0 : 1);
  }
  int torn = 0;
  for (int round = 0; round < 40; ++round) {
    EXPECT_FALSE(write_file_atomic(target, version(2, round), kDefaultFileMode));
    if (!is_whole(slurp(target))) ++torn;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(names(), std::set<std::string>{"book.toml"});
}

// What has the target's name is replaced, never changed: a link's target, a file sharing the
// target through a second name (0444, 0400 outside) keep their bytes and their modes; mode
// changes refuse a file with two names; a linked folder on the way stops the write, named.
TEST_F(AtomicWrite, OutsideFilesKeepBytesAndModesThroughLinksAndSecondNames) {
  const fs::path home = root_ / "home";
  const fs::path outside = root_ / "outside";
  spit(outside / "readonly", "r");
  spit(outside / "owner-read", "o");
  spit(outside / "linked", "l");
  spit(outside / "wide", "w");
  ::chmod((outside / "readonly").c_str(), 0444);
  ::chmod((outside / "owner-read").c_str(), 0400);
  ::chmod((outside / "wide").c_str(), 0644);
  fs::create_directories(home / "instances/a");
  fs::create_hard_link(outside / "readonly", home / "servers.qrb.toml");
  fs::create_hard_link(outside / "owner-read", home / "instances/a/core.toml");
  fs::create_symlink(outside / "linked", home / "ports.json");
  fs::create_hard_link(outside / "wide", home / "instances/a/x.dpapi");
  fs::create_directory_symlink(outside, home / "runtime");
  const auto before = qrb::testkit::tree_snapshot_with_modes(outside);

  for (const char* rel : {"servers.qrb.toml", "instances/a/core.toml", "ports.json"}) {
    EXPECT_FALSE(write_file_atomic(home / rel, "new", kPrivateFileMode, home)) << rel;
    EXPECT_EQ(slurp(home / rel), "new") << rel;
  }
  auto held = HeldDir::open(home / "instances/a", home);
  ASSERT_TRUE(held);
  for (unsigned mode : {0444u, 0644u})
    EXPECT_EQ(held->chmod_entry("x.dpapi", mode), std::errc::too_many_links);
  std::error_code ec;
  EXPECT_EQ(read_owner_only_file(home / "instances/a/x.dpapi", 64, ec, home), "w");
  const auto failed = write_file_atomic(home / "runtime/ports.json", "new", kDefaultFileMode, home);
  EXPECT_EQ(failed.ec, std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(failed.path, home / "runtime");
  EXPECT_EQ(make_private_dir(home / "runtime", home), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(create_file_exclusive(home / "runtime/key", "k", kPrivateFileMode, home),
            std::errc::too_many_symbolic_link_levels);

  EXPECT_EQ(qrb::testkit::tree_snapshot_with_modes(outside), before);
}

}  // namespace
