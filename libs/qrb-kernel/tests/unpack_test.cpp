// Archives that would fill the disk: refused from their listing when it tells, stopped while
// writing when it lies, with never more than the bound written.
#include "qrb/kernel/unpack.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "archive_maker.hpp"
#include "qrb/kernel/transfer_runner.hpp"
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

namespace qrb::kernel {
namespace {

namespace fs = std::filesystem;
using testing::pack_archive;

// The bytes of `data` run through one of libarchive's compressors.
std::string compressed(const std::string& data, int (*add_filter)(archive*)) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_raw(a);
  add_filter(a);
  archive_write_set_bytes_in_last_block(a, 1);
  testing::open_into_string(a, out);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_write_header(a, entry);
  archive_write_data(a, data.data(), data.size());
  archive_entry_free(entry);
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// One tar header block of the given type; its body follows in whatever the caller appends.
std::string tar_header(const std::string& name, char type, std::uint64_t size) {
  std::string h(512, '\0');
  std::memcpy(h.data(), name.data(), std::min<std::size_t>(name.size(), 100));
  std::snprintf(h.data() + 100, 8, "%07o", 0644);
  std::snprintf(h.data() + 124, 12, "%011llo", static_cast<unsigned long long>(size));
  h[156] = type;
  std::memcpy(h.data() + 257, "ustar", 5);
  std::memcpy(h.data() + 263, "00", 2);
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(h.data() + 148, 8, "%06o", sum);
  return h;
}

std::string padded(std::string body) {
  body.resize((body.size() + 511) / 512 * 512, '\0');
  return body;
}

std::uint32_t crc32(const unsigned char* p, std::size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A .tar.xz whose block asks for a 1.5 GiB dictionary.
std::string xz_with_large_dictionary() {
  std::string xz =
      compressed(padded(tar_header("easytier-core", '0', 4) + "core"), archive_write_add_filter_xz);
  auto* p = reinterpret_cast<unsigned char*>(xz.data());
  const std::size_t block = 12, header_size = (p[block] + 1u) * 4u;
  std::size_t at = block + 2;
  if (p[block + 1] & 0x40)
    while (p[at++] & 0x80) {
    }
  if (p[block + 1] & 0x80)
    while (p[at++] & 0x80) {
    }
  if (p[at] == 0x21 && p[at + 1] == 1) p[at + 2] = 37;  // LZMA2, dictionary 3 × 2^29 bytes
  const std::uint32_t crc = crc32(p + block, header_size - 4);
  std::memcpy(p + block + header_size - 4, &crc, 4);
  return xz;
}

// A zip of one entry by hand: its compression method and data as given.
std::string raw_zip(const std::string& name, std::uint16_t method, const std::string& data,
                    std::uint32_t size) {
  auto le = [](std::string& s, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  std::string local = "PK\x03\x04";
  le(local, 20, 2), le(local, 0, 2), le(local, method, 2), le(local, 0, 4), le(local, 0, 4);
  le(local, data.size(), 4), le(local, size, 4), le(local, name.size(), 2), le(local, 0, 2);
  local += name + data;
  std::string central = "PK\x01\x02";
  le(central, 0x031e, 2), le(central, 20, 2), le(central, 0, 2), le(central, method, 2), le(central, 0, 4);
  le(central, 0, 4), le(central, data.size(), 4), le(central, size, 4), le(central, name.size(), 2);
  le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0100755u << 16, 4);
  le(central, 0, 4);
  central += name;
  std::string end = "PK\x05\x06";
  le(end, 0, 4), le(end, 1, 2), le(end, 1, 2), le(end, central.size(), 4), le(end, local.size(), 4),
      le(end, 0, 2);
  return local + central + end;
}

struct Cost {
  bool refused = false;
  long max_rss_kib = 0;
  double cpu_seconds = 0;
};

// Unpacks `bytes` in a child of its own (so its memory and processor time are its own) and
// reports what that cost; with no bytes the child does nothing, for the baseline.
Cost unpack_in_child(const fs::path& root, const std::optional<std::string>& bytes) {
  fs::remove_all(root);
  fs::create_directories(root / "extract");
  const fs::path archive = root / "archive.zip";
  if (bytes) std::ofstream(archive, std::ios::binary) << *bytes;
  const pid_t child = ::fork();
  if (child == 0) {
    if (!bytes) ::_exit(0);
    const platform::UniqueFd in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    const platform::UniqueFd out(::open((root / "extract").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ::_exit(unpack_archive(in.get(), out.get(), root / "extract") ? 1 : 0);
  }
  int status = 0;
  rusage usage{};
  Cost cost;
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return cost;
  cost.refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  cost.max_rss_kib = usage.ru_maxrss;
  cost.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return cost;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer keeps freed memory aside (256 MiB by default) before it is used again.
constexpr long kSanitizerKiB = 256 << 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kSanitizerKiB = 256 << 10;
#else
constexpr long kSanitizerKiB = 0;
#endif
#else
constexpr long kSanitizerKiB = 0;
#endif

// Each archive here once cost far more memory or time than its size: each is refused now within
// 64 MiB plus sixteen times its size, and 10 s of processor time.
TEST(HostileArchives, EachIsRefusedWithinTheMemoryAndTimeGoal) {
  const fs::path root = fs::temp_directory_path() / ("qrb-hostile-" + std::to_string(::getpid()));
  const std::string mib(1 << 20, '\0');
  std::string sparse_map = "GNU.sparse.map=";
  for (int i = 0; i < 200000; ++i) sparse_map += std::to_string(i * 2) + ",1,";
  sparse_map.back() = '\n';
  sparse_map = std::to_string(sparse_map.size() + 8) + " " + sparse_map;
  std::vector<testing::PackedEntry> deep;
  for (int i = 0; i < 4096; ++i) {
    std::string path = "f" + std::to_string(i);
    for (int level = 0; level < 30; ++level) path += "/d";
    deep.push_back({path + "/x", "1"});
  }
  const std::string bomb = pack_archive({{"easytier-core", mib, 128}});
  std::string lzma = std::string("\x09\x14\x05\x00\x5d", 5) + std::string("\x00\x00\x00\x60", 4);
  lzma += std::string(64, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    std::string refusal;
  } cases[] = {
      {"a sparse map of 200,000 pairs",
       compressed(padded(tar_header("././@PaxHeader", 'x', sparse_map.size()) + sparse_map) +
                      padded(tar_header("easytier-core", '0', 0)),
                  archive_write_add_filter_gzip),
       "压缩包无法读取："},
      {"an xz block with a 1.5 GiB dictionary", xz_with_large_dictionary(), "压缩包无法读取："},
      {"a zip entry in lzma with a 1.5 GiB dictionary", raw_zip("easytier-core", 14, lzma, 64u << 20),
       "压缩包条目 easytier-core 的压缩方式不受支持"},
      {"a dump-directory body of 64 MiB",
       compressed(padded(tar_header("dir/", 'D', 64u << 20) + std::string(64u << 20, '\0')),
                  archive_write_add_filter_bzip2),
       "压缩包无法读取："},
      {"4,096 files each 31 folders deep", pack_archive(deep), "压缩包的条目超过 4096 个，已中止"},
      {"a tar under the zip's name", pack_archive({{"x/easytier-core", "core"}}, "ustar"),
       "压缩包无法读取："},
      {"a deflated entry past the bound", bomb, "压缩包解开后超过 "},
      {"a deflated entry past the bound that announces less", understate(bomb, 1000), "压缩包解开后超过 "},
  };
  const Cost baseline = unpack_in_child(root, std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal itself, in this process.
    {
      fs::remove_all(root);
      fs::create_directories(root / "extract");
      std::ofstream(root / "archive.zip", std::ios::binary) << c.bytes;
      const platform::UniqueFd in(::open((root / "archive.zip").c_str(), O_RDONLY | O_CLOEXEC));
      const platform::UniqueFd out(::open((root / "extract").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      auto r = unpack_archive(in.get(), out.get(), root / "extract");
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().text().starts_with(c.refusal)) << r.error().text();
    }
    const Cost cost = unpack_in_child(root, c.bytes);
    EXPECT_TRUE(cost.refused);
    const long allowed_kib = (64 << 10) + static_cast<long>(16 * c.bytes.size() / 1024) + kSanitizerKiB;
    EXPECT_LE(cost.max_rss_kib - baseline.max_rss_kib, allowed_kib) << c.bytes.size() << " bytes";
    EXPECT_LE(cost.cpu_seconds, 10.0);
  }
  fs::remove_all(root);
}

// The program going away stops an unpacking between blocks: it ends at once with the quit's
// text, however much is left.
TEST(UnpackStop, AStopAnswersBetweenBlocks) {
  const fs::path root = fs::temp_directory_path() / ("qrb-unpack-stop-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "extract");
  std::string noise(4 << 20, '\0');
  std::uint32_t x = 1;
  for (char& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  std::ofstream(root / "archive.zip", std::ios::binary)
      << pack_archive({{"a/easytier-core", noise}, {"a/easytier-cli", "cli"}});
  const platform::UniqueFd in(::open((root / "archive.zip").c_str(), O_RDONLY | O_CLOEXEC));
  const platform::UniqueFd out(::open((root / "extract").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int asked = 0;
  auto r = unpack_archive(in.get(), out.get(), root / "extract", [&] { return ++asked > 4; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kCancelledText);
  EXPECT_EQ(asked, 5);
  EXPECT_LT(fs::file_size(root / "extract/a/easytier-core"), noise.size());
  fs::remove_all(root);
}

}  // namespace
}  // namespace qrb::kernel
