/*
 * Writes small logs into a temporary directory and checks which lines tail_lines returns and
 * whether it reports that something was left out. Three limits meet here: the number of lines
 * asked for, a cap of 5000 lines, and a window of kLogTailWindow bytes at the end of the file.
 * Files exactly as long as the window and one byte longer pin down when the first line is kept.
 */
#include "qrb/instance/log_tail.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace qrb::instance {
namespace {

namespace fs = std::filesystem;

class LogTailTest : public testing::TempDir {};

TEST_F(LogTailTest, ByteCases) {
  // 6 bytes for the first line and 5 for the last, breaks included, leave the rest to the x line,
  // so the file fills the window exactly.
  std::string window_line = "first\n" + std::string(kLogTailWindow - 6 - 5, 'x') + "\nend\n";
  ASSERT_EQ(window_line.size(), kLogTailWindow);
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t n;
    std::vector<std::string> lines;
    bool truncated;
  } cases[] = {
      {"empty", "", 200, {}, false},
      {"one trailing piece only", "a\r\nb\r\n\r\n", 200, {"a", "b", ""}, false},
      {"no final newline", "a\nb", 200, {"a", "b"}, false},
      {"blank last piece", "a\n  \t", 200, {"a"}, false},
      {"n = 0 gives one", "a\nb\nc\n", 0, {"c"}, true},
      {"last n", "a\nb\nc\n", 2, {"b", "c"}, true},
      {"exactly n", "a\nb\n", 2, {"a", "b"}, false},
      {"not UTF-8", "ok\n\xff\xfe bad\n", 200, {"ok", "\xEF\xBF\xBD\xEF\xBF\xBD bad"}, false},
      {"exactly the window keeps its first line", window_line, 1, {"end"}, true},
  };
  for (const auto& c : cases) {
    auto path = root_ / "core.log";
    spit(path, c.bytes);
    auto tail = tail_lines(path, c.n, root_);
    ASSERT_TRUE(tail) << c.name;
    EXPECT_EQ(tail->lines, c.lines) << c.name;
    EXPECT_EQ(tail->truncated, c.truncated) << c.name;
  }
}

TEST_F(LogTailTest, TheWindowDecidesWhetherTheFirstLineIsKept) {
  auto path = root_ / "core.log";
  std::string exact = "first\n" + std::string(kLogTailWindow - 6 - 1, 'x') + "\n";
  spit(path, exact);
  auto whole = tail_lines(path, 5000, root_);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->lines.size(), 2u);
  EXPECT_EQ(whole->lines.front(), "first");
  EXPECT_FALSE(whole->truncated);

  spit(path, "#" + exact);  // one byte more: the window starts inside the first line
  auto cut = tail_lines(path, 5000, root_);
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->lines.size(), 1u);
  // The window now starts at the f of #first, so that piece is incomplete and dropped. This counts
  // as truncated although far fewer than 5000 lines were found.
  EXPECT_EQ(cut->lines.front(), std::string(kLogTailWindow - 7, 'x'));
  EXPECT_TRUE(cut->truncated);
}

TEST_F(LogTailTest, ManyLinesStopAt5000AndAMissingFileIsAnError) {
  std::string text;
  for (int i = 0; i < 6000; ++i) text += std::to_string(i) + "\n";
  auto path = root_ / "core.log";
  spit(path, text);
  auto tail = tail_lines(path, 10000, root_);
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->lines.size(), 5000u);
  EXPECT_EQ(tail->lines.front(), "1000");
  EXPECT_EQ(tail->lines.back(), "5999");
  EXPECT_TRUE(tail->truncated);

  auto missing = tail_lines(root_ / "nope.log", 10, root_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace qrb::instance
