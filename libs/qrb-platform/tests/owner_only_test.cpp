// Files that hold a secret are the owner's alone: a wider mode is narrowed when they are read,
// with one line saying so, and they are never read through a link or past their bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/secret_protector.hpp"
#include "qrb/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace qrb::platform;

namespace {

// Adds two probes to the temporary folder: the mode a file ends up with, and how often a text such
// as a path occurs in what was written to stderr.
class OwnerOnly : public qrb::testkit::TempDir {
 protected:
  OwnerOnly() : TempDir("qrb-owner-only-") {}
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    // lstat reports on a link itself, not on its target. On failure ~0u is returned, which lies
    // outside 07777 and so equals no mode a test expects.
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(OwnerOnly, AWideModeIsNarrowedOnReadWithOneLine) {
  const fs::path file = root_ / "x.dpapi";
  // after is mode with the bits of group and others cleared: 0755 & 0700 gives 0700, 0604 gives
  // 0600. The owner's bits are not touched, so 0400 stays 0400 and does not gain write.
  struct Case {
    unsigned mode;
    unsigned after;
  };
  for (const Case& c : {Case{0644, 0600}, Case{0660, 0600}, Case{0604, 0600}, Case{0400, 0400},
                        Case{0600, 0600}, Case{0755, 0700}}) {
    spit(file, "abcd");
    // Set after the write, so the mode under test does not depend on the one spit leaves.
    fs::permissions(file, static_cast<fs::perms>(c.mode));
    ::testing::internal::CaptureStderr();
    std::error_code ec;
    EXPECT_EQ(read_owner_only_file(file, 100, ec, root_), "abcd");
    EXPECT_FALSE(ec);
    // Read again: already narrowed, nothing more to say.
    EXPECT_EQ(read_owner_only_file(file, 100, ec, root_), "abcd");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(mode_of(file), c.after) << std::oct << c.mode;
    // Both reads share one capture, so a count of 1 means that the first read spoke and the second
    // was silent. Modes that were narrow from the start produce no line.
    EXPECT_EQ(count(said, file.string()), c.mode == c.after ? 0 : 1) << said;
  }
}

TEST_F(OwnerOnly, RefusesLinksPipesFoldersAndOversizedFiles) {
  // Readable by all and wider than allowed: following the link would show twice, as returned text
  // and as a narrowed mode on this file.
  spit(root_ / "elsewhere", "secret-looking");
  fs::permissions(root_ / "elsewhere", static_cast<fs::perms>(0644));
  fs::create_symlink(root_ / "elsewhere", root_ / "link.dpapi");
  // A pipe without a writer blocks a plain open for reading, so a reader that waits would hang the
  // test here instead of failing it.
  ASSERT_EQ(::mkfifo((root_ / "pipe.dpapi").c_str(), 0600), 0);
  fs::create_directory(root_ / "dir.dpapi");
  // One byte more than the bound of 100 passed below.
  spit(root_ / "big.dpapi", std::string(101, 'a'));
  struct Case {
    const char* name;
    std::errc error;
  };
  for (const Case& c :
       {Case{"link.dpapi", std::errc::too_many_symbolic_link_levels},
        Case{"pipe.dpapi", std::errc::invalid_argument}, Case{"dir.dpapi", std::errc::is_a_directory},
        Case{"big.dpapi", std::errc::file_too_large}}) {
    std::error_code ec;
    EXPECT_EQ(read_owner_only_file(root_ / c.name, 100, ec, root_), "") << c.name;
    EXPECT_EQ(ec, c.error) << c.name;
  }
  EXPECT_EQ(mode_of(root_ / "elsewhere"), 0644u) << "a link's target is not ours to change";
}

TEST_F(OwnerOnly, AKeyFileOthersCanReadIsNarrowedOnUse) {
  const fs::path key = root_ / "quorbel/secret.key";
  SecretProtector protector(key);
  // This first use brings the key file into being, along with its folder. The permissions call
  // below throws if the file is not there.
  auto blob = protector.protect("s");
  ASSERT_TRUE(blob) << blob.error();
  fs::permissions(key, static_cast<fs::perms>(0644));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(*protector.unprotect(*blob), "s");
  EXPECT_TRUE(protector.protect("t"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(mode_of(key), 0600u);
  // unprotect narrows the key before protect uses it again, so the two calls together leave one
  // line.
  EXPECT_EQ(count(said, key.string()), 1) << said;
}

}  // namespace

namespace {

using HomeFileRead = OwnerOnly;

// A home file is read without following a link, without waiting on a pipe, within its bound.
TEST_F(HomeFileRead, NoLinkNoWaitAndABound) {
  spit(root_ / "plain", "text");
  spit(root_ / "elsewhere", "theirs");
  fs::create_symlink(root_ / "elsewhere", root_ / "link");
  fs::create_directories(root_ / "folder");
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  {
    // Sparse: one byte past the bound costs no disk.
    std::FILE* f = std::fopen((root_ / "huge").c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), static_cast<off_t>(kHomeFileMaxBytes) + 1), 0);
    std::fclose(f);
  }
  struct Case {
    const char* name;
    std::errc expected;
  };
  // The folder is opened once and the names below are all read through that handle.
  auto home = HeldDir::open_top(root_);
  ASSERT_TRUE(home);
  for (const Case& c :
       {Case{"link", std::errc::too_many_symbolic_link_levels}, Case{"folder", std::errc::is_a_directory},
        Case{"huge", std::errc::file_too_large}, Case{"missing", std::errc::no_such_file_or_directory},
        // Nobody writes to the pipe: it is refused at once instead of holding the reader.
        Case{"pipe", std::errc::invalid_argument}}) {
    auto read = home->read_file(c.name);
    ASSERT_FALSE(read) << c.name;
    // Two error_code values are equal only if their categories match too, and make_error_code
    // gives the generic one. This is stricter than comparing with std::errc directly, as the tests
    // above do.
    EXPECT_EQ(read.error().ec, std::make_error_code(c.expected))
        << c.name << ": " << read.error().ec.message();
  }
  // The same handle still reads an ordinary file after the refusals.
  auto plain = home->read_file("plain");
  ASSERT_TRUE(plain) << plain.error().ec.message();
  EXPECT_EQ(*plain, "text");
}

}  // namespace
