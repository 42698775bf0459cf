/*
 * Exercises the writing, bounded reading and purging of an event stream stored as one JSON object
 * per line. Most tests put raw text into the file with spit, run record_event or purge_timeline,
 * and compare the bytes that slurp returns, so line endings, key order and line order all count.
 * Each append takes its time from a manual clock, which makes the written line predictable. The
 * fixture gives each test its own temporary folder, so no stream carries over from one test to the
 * next.
 */
#include "qrb/ipc/event_stream.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "qrb/testing/clocks.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;

using FixedClock = qrb::testkit::ManualClock;

class EventStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a string literal. home_ copies the resulting path before the array goes out of
    // scope.
    char tmpl[] = "/tmp/qrb-events-XXXXXX";
    home_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path file() const { return timeline_path(home_); }
  std::string slurp() const {
    // A missing file yields an empty string, since the iterator on a failed stream is already at
    // its end.
    std::ifstream in(file(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // The temporary stream truncates the old contents and closes at the end of the statement, so the
  // text is on disk before the next call reads it.
  void spit(const std::string& s) const { std::ofstream(file(), std::ios::binary) << s; }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(slurp());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // The key order and lack of spaces match what record_event writes. An append at clock 3 with
  // info, lifecycle, a, n, t therefore equals entry_line(3) byte for byte.
  static std::string entry_line(int i, const char* id = "a") {
    return R"({"at_ms":)" + std::to_string(i) + R"(,"level":"info","kind":"lifecycle","instance_id":")" + id +
           R"(","instance_name":"n","text":"t"})";
  }
  fs::path home_;
};

TEST_F(EventStreamTest, FirstAppendCreatesOneLineWithoutMissingKeys) {
  FixedClock clock(1234);
  record_event(home_, "info", "system", std::nullopt, "system", "已恢复上次运行的 1 个实例", clock);
  EXPECT_EQ(slurp(),
            "{\"at_ms\":1234,\"level\":\"info\",\"kind\":\"system\",\"instance_name\":\"system\","
            "\"text\":\"已恢复上次运行的 1 个实例\"}\n");
  for (const auto& e : fs::directory_iterator(home_))
    EXPECT_EQ(e.path().filename(), "timeline.jsonl") << "left beside the file";
}

TEST_F(EventStreamTest, BoundKeepsTheNewest200) {
  // The append is counted in the bound: 199 lines become 200 with none dropped, 200 lose one, and
  // 250 lose 51. The first line left is therefore entry 0, 1 or 51, which is present - 199.
  for (int present : {199, 200, 250}) {
    std::string s;
    for (int i = 0; i < present; ++i) s += entry_line(i) + "\n";
    spit(s);
    FixedClock clock(99999);
    record_event(home_, "warn", "fault", "a", "n", "x", clock);
    auto l = lines();
    ASSERT_EQ(l.size(), 200u) << present;
    EXPECT_EQ(l.front(), entry_line(present - 199)) << present;
    EXPECT_NE(l.back().find("\"at_ms\":99999"), std::string::npos);
  }
}

TEST_F(EventStreamTest, BlankLinesAndCarriageReturnsGoInvalidLinesStay) {
  // One append tidies the whole file: carriage returns, the empty line and the line of spaces go,
  // while text that does not parse stays in its place.
  spit(entry_line(1) + "\r\n\n   \n" + "not json\n" + entry_line(2) + "\r\n");
  FixedClock clock(3);
  record_event(home_, "info", "lifecycle", "a", "n", "t", clock);
  EXPECT_EQ(slurp(), entry_line(1) + "\nnot json\n" + entry_line(2) + "\n" + entry_line(3) + "\n");
  auto recent = read_recent_events(file(), 10);
  // The invalid line takes no place in the result, and the order is newest first, the reverse of
  // the file.
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].at_ms, 3u);
  EXPECT_EQ(recent[2].at_ms, 1u);
}

TEST_F(EventStreamTest, UnreadableStreamIsNotReplaced) {
  // Invalid bytes are kept as they are; a folder in the file's place fails the append.
  spit(entry_line(1) + "\n\xFF\xFE broken\n");
  FixedClock clock(2);
  record_event(home_, "info", "lifecycle", "a", "n", "t", clock);
  EXPECT_EQ(slurp(), entry_line(1) + "\n\xFF\xFE broken\n" + entry_line(2) + "\n");

  fs::remove(file());
  fs::create_directory(file());
  testing::internal::CaptureStderr();
  record_event(home_, "info", "lifecycle", "a", "n", "t", clock);
  std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix. Only the start is fixed, because the system's own
  // reason follows the path.
  EXPECT_EQ(err.rfind("[quorbel] 事件流写入失败 " + file().string() + ": ", 0), 0u) << err;
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(EventStreamTest, LineValidity) {
  struct Case {
    std::string line;
    bool valid;
  };
  // Unknown keys and a null instance_id are accepted, but a repeated key, a missing instance_name
  // or an at_ms that is not a non-negative integer is refused. An array is read by position.
  const Case cases[] = {
      {entry_line(5), true},
      {"  " + entry_line(5) + " \t", true},
      {entry_line(5) + "x", false},
      {R"({"at_ms":5,"level":"info","kind":"k","instance_id":null,"instance_name":"n","text":"t"})", true},
      {R"({"at_ms":5,"level":"info","kind":"k","instance_name":"n","text":"t","extra":1})", true},
      {R"({"at_ms":-5,"level":"info","kind":"k","instance_name":"n","text":"t"})", false},
      {R"({"at_ms":5.5,"level":"info","kind":"k","instance_name":"n","text":"t"})", false},
      {R"({"at_ms":"5","level":"info","kind":"k","instance_name":"n","text":"t"})", false},
      {R"({"at_ms":5,"level":"info","kind":"k","text":"t"})", false},
      {R"({"at_ms":5,"level":"info","level":"warn","kind":"k","instance_name":"n","text":"t"})", false},
      {R"([5,"info","k","id","n","t"])", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_event_line(c.line).has_value(), c.valid) << c.line;
  // Index 3 is the case with a null instance_id; a case inserted above it would shift this lookup.
  auto with_null = parse_event_line(cases[3].line);
  ASSERT_TRUE(with_null);
  EXPECT_EQ(with_null->instance_id, std::nullopt);
}

TEST_F(EventStreamTest, RecentReachesPastGarbageAndTimelineMapsNewest) {
  std::string s;
  // Entries 0 to 200 and one garbage line make 202 lines. A limit of 200 returns times 200 down to
  // 1, so the limit counts parsed events and not raw lines.
  for (int i = 0; i < 201; ++i) s += entry_line(i, i % 2 ? "odd" : "even") + "\n";
  s += "garbage\n";
  spit(s);
  auto recent = read_recent_events(file(), 200);
  ASSERT_EQ(recent.size(), 200u);
  EXPECT_EQ(recent.front().at_ms, 200u);
  EXPECT_EQ(recent.back().at_ms, 1u);
  auto t = load_timeline(home_);
  EXPECT_EQ(t.last_event_at.at("even"), 200u);
  EXPECT_EQ(t.last_event_at.at("odd"), 199u);
  EXPECT_TRUE(read_recent_events(home_ / "missing.jsonl", 5).empty());
}

TEST_F(EventStreamTest, PurgeDropsOnlyVanishedInstances) {
  // Missing file and nothing to drop: nothing is written.
  auto none = purge_timeline(home_, {"a"});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->removed, 0u);
  EXPECT_FALSE(fs::exists(file()));

  const std::string no_instance =
      R"({"at_ms":3,"level":"info","kind":"system","instance_name":"system","text":"s"})";
  const std::string original = entry_line(1, "a") + "\njunk\n" + entry_line(2, "gone") + "\n" + no_instance +
                               "\n" + entry_line(4, "A") + "\n";
  spit(original);
  auto unchanged = purge_timeline(home_, {"a", "A", "gone"});
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_EQ(unchanged->removed, 0u);
  // The junk line is not counted as kept, yet it survives here because a purge that removes
  // nothing leaves the file untouched.
  EXPECT_EQ(unchanged->kept, 4u);
  EXPECT_EQ(slurp(), original);

  auto r = purge_timeline(home_, {"a"});
  ASSERT_TRUE(r.has_value());
  // Ids are compared with case, so "A" goes along with "gone". The entry without an instance
  // stays. Once the file is rewritten the junk line disappears too, though it is in neither count.
  EXPECT_EQ(r->removed, 2u);
  EXPECT_EQ(r->kept, 2u);
  EXPECT_EQ(slurp(), entry_line(1, "a") + "\n" + no_instance + "\n");
}

// The kept times follow the file through an append, a purge (a new file of another size) and
// its removal, and match a fresh read each time.
TEST_F(EventStreamTest, KeptLastEventTimesFollowTheFile) {
  // The same object serves the whole test, so a result left over from an earlier get would show up
  // as a mismatch.
  LastEventTimes kept;
  EXPECT_TRUE(kept.get(home_).empty());
  spit(entry_line(1, "a") + "\n" + entry_line(2, "b") + "\n");
  EXPECT_EQ(kept.get(home_), load_timeline(home_).last_event_at);
  FixedClock clock(5000);
  record_event(home_, "info", "lifecycle", "a", "n", "again", clock);
  EXPECT_EQ(kept.get(home_).at("a"), 5000u);
  ASSERT_TRUE(purge_timeline(home_, {"a"}));
  EXPECT_EQ(kept.get(home_), load_timeline(home_).last_event_at);
  EXPECT_FALSE(kept.get(home_).contains("b"));
  fs::remove(file());
  EXPECT_TRUE(kept.get(home_).empty());
}

}  // namespace
}  // namespace qrb::ipc
