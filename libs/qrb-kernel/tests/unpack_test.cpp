// Archives that would fill the disk: refused from their listing when it tells, stopped while
// writing when it lies, with never more than the bound written.
#include "qrb/kernel/unpack.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <fstream>

#include "archive_maker.hpp"
#include "qrb/testing/temp_dir.hpp"

namespace qrb::kernel {
namespace {

namespace fs = std::filesystem;
using testing::pack_archive;
using testing::PackedEntry;

class Unpack : public testkit::TempDir {
 protected:
  Unpack() : TempDir("qrb-unpack-") {}

  // Unpacks `bytes` into a fresh folder; the bytes that reached it are in `written`.
  KernelResult<void> unpack(const std::string& bytes, std::uint64_t& written) {
    const fs::path archive = root_ / "archive.zip";
    const fs::path into = root_ / "extract";
    fs::remove_all(into);
    fs::create_directories(into);
    std::ofstream(archive, std::ios::binary) << bytes;
    const platform::UniqueFd in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    const platform::UniqueFd out(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto r = unpack_archive(in.get(), out.get(), into);
    written = 0;
    for (const auto& e : fs::recursive_directory_iterator(into))
      if (e.is_regular_file()) written += e.file_size();
    return r;
  }
};

// A zip whose headers announce `announced` bytes for its single entry, whatever it holds.
std::string understate(std::string zip, std::uint32_t announced) {
  auto patch = [&](const char* signature, std::size_t offset) {
    for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4))
      std::memcpy(zip.data() + at + offset, &announced, 4);
  };
  patch("PK\x03\x04", 22);  // local header: uncompressed size
  patch("PK\x01\x02", 24);  // central directory: uncompressed size
  return zip;
}

TEST_F(Unpack, BombsAreRefusedBeforeMoreThanTheBoundIsWritten) {
  const std::string mib(1 << 20, '\0');
  const std::string bomb = pack_archive({{"easytier-core", mib, 64}});
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a zip expanding far past its size", bomb},
      {"entries each within the bound, together past it",
       pack_archive({{"a/easytier-core", mib, 3}, {"a/easytier-cli", mib, 3}, {"a/libx.so", mib, 3}})},
      {"a tar.gz under the zip's name", pack_archive({{"x/easytier-core", mib, 64}}, "ustar", true)},
      {"a zip announcing less than it holds", understate(bomb, 1000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t written = 0;
    auto r = unpack(c.bytes, written);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), KernelError::Kind::Download) << r.error();
    EXPECT_EQ(r.error().first(), "extract");
    const std::uint64_t bound = unpack_bound(c.bytes.size());
    EXPECT_LT(bound, 64u << 20);
    EXPECT_LE(written, bound);
  }
  // The listing already tells: nothing at all is written.
  std::uint64_t written = 0;
  auto r = unpack(bomb, written);
  EXPECT_EQ(r.error().text(),
            "压缩包解开后超过 " + std::to_string(unpack_bound(bomb.size())) + " 字节的上限，已中止");
  EXPECT_EQ(written, 0u);
}

TEST_F(Unpack, TheBoundIsAMultipleOfTheArchiveUpToTheCeiling) {
  EXPECT_EQ(unpack_bound(1000), 1000 * kUnpackRatio);
  EXPECT_EQ(unpack_bound(kUnpackCeiling / kUnpackRatio), kUnpackCeiling);
  EXPECT_EQ(unpack_bound(std::uint64_t{1} << 62), kUnpackCeiling);
  // A release-like archive unpacks whole, with its modes (owner read and write kept).
  std::uint64_t written = 0;
  auto r = unpack(pack_archive({{"top", "", 1, AE_IFDIR, 0500},
                                {"top/easytier-core", std::string(5000, 'c'), 1, AE_IFREG, 04777},
                                {"./top/readme", "r", 1, AE_IFREG, 0400}}),
                  written);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(written, 5001u);
  EXPECT_EQ(fs::status(root_ / "extract/top/easytier-core").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(root_ / "extract/top/readme").permissions(), fs::perms(0600));
}

TEST_F(Unpack, PathsThatLeaveTheFolderAndRepeatedEntriesAreRefused) {
  struct Case {
    std::vector<PackedEntry> entries;
    std::string message;
  } cases[] = {
      {{{"../outside", "x"}}, "压缩包含不可用的路径：../outside"},
      {{{"a/../../outside", "x"}}, "压缩包含不可用的路径：a/../../outside"},
      {{{"/etc/outside", "x"}}, "压缩包含不可用的路径：/etc/outside"},
      {{{"a/easytier-core", "x"}, {"a/easytier-core", "y"}}, "压缩包含重复的条目：a/easytier-core"},
      {{{"a", "file"}, {"a/b", "y"}}, "压缩包含重复的条目：a"},
  };
  for (const auto& c : cases) {
    std::uint64_t written = 0;
    auto r = unpack(pack_archive(c.entries), written);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().text(), c.message);
    EXPECT_FALSE(fs::exists(root_ / "outside"));
  }
  std::vector<PackedEntry> many(kUnpackMaxEntries + 1);
  for (std::size_t i = 0; i < many.size(); ++i) many[i].path = "f" + std::to_string(i);
  std::uint64_t written = 0;
  auto r = unpack(pack_archive(many), written);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "压缩包的条目超过 4096 个，已中止");
  EXPECT_EQ(written, 0u);
}

}  // namespace
}  // namespace qrb::kernel
