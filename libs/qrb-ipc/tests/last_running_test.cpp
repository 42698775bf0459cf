/*
 * Takes a small record of a save time and a list of ids from text to disk and back, and checks
 * which kernel logs are pruned by age. The text form is compared exactly, while reading accepts
 * some variation. The tests that touch the disk each work in a fresh mkdtemp folder and remove it
 * at the end.
 */
#include "qrb/ipc/last_running.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;

TEST(LastRunningFile, ExactTextAndTolerantReading) {
  EXPECT_EQ(last_running_text({"2026-12-26T00:30:00Z", {"a", "b"}}),
            "{\n  \"saved_at\": \"2026-12-26T00:30:00Z\",\n  \"ids\": [\n    \"a\",\n    \"b\"\n  ]\n}");
  EXPECT_EQ(last_running_text({"t", {}}), "{\n  \"saved_at\": \"t\",\n  \"ids\": []\n}");

  struct Case {
    const char* text;
    bool usable;
  };
  // Key order, unknown keys and a plain array in field order are accepted. A missing list, a
  // repeated key or text after the value makes the whole record unusable, rather than yielding a
  // partial one.
  const Case cases[] = {
      {R"({"saved_at":"t","ids":["x"]})", true},
      {R"( {"ids":["x"],"saved_at":"t","other":1} )", true},
      {R"(["t",["x"]])", true},
      {R"({"saved_at":"t"})", false},
      {R"({"saved_at":"t","ids":["x"],"ids":[]})", false},
      {R"({"saved_at":"t","ids":["x"]} x)", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_last_running(c.text).has_value(), c.usable) << c.text;
  EXPECT_EQ(parse_last_running(cases[0].text)->ids, std::vector<std::string>{"x"});
}

TEST(LastRunningFile, WriteReplacesThroughTemporaryFile) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/qrb-last-XXXXXX";
  fs::path home = ::mkdtemp(tmpl);
  ASSERT_TRUE(write_last_running(home, {"t", {"a"}}).has_value());
  std::ifstream in(last_running_path(home));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(parse_last_running(text)->ids, std::vector<std::string>{"a"});
  for (const auto& e : fs::directory_iterator(home))
    EXPECT_EQ(e.path(), last_running_path(home)) << "left beside the file";

  fs::remove(last_running_path(home));
  fs::create_directories(last_running_path(home) / "sub");  // a folder cannot be replaced
  auto r = write_last_running(home, {"t", {}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, "B1900");
  // rfind from position 0 is a prefix test: the detail must begin with the path, and what follows
  // is left open.
  EXPECT_EQ(r.error().detail->rfind(last_running_path(home).string() + ": ", 0), 0u) << *r.error().detail;
  fs::remove_all(home);
}

TEST(PruneKernelLogs, OnlyOldCoreLogs) {
  char tmpl[] = "/tmp/qrb-prune-XXXXXX";
  fs::path home = ::mkdtemp(tmpl);
  fs::path logs = home / "instances" / "i1" / "logs";
  fs::create_directories(logs);
  const auto now = std::chrono::file_clock::now();
  auto make = [&](const char* name, std::chrono::hours age) {
    std::ofstream(logs / name) << "x";
    fs::last_write_time(logs / name, now - age);
  };
  // The ages lie on either side of one day: at 30 hours the log goes, at 2 hours it stays. A limit
  // of 0 taken literally would delete both.
  make("core-old.log", std::chrono::hours(30));
  make("core-new.log", std::chrono::hours(2));
  // This file and the next are far past the limit but stay, since a log needs both the "core-"
  // prefix and the ".log" ending to be pruned.
  make("app-old.log", std::chrono::hours(300));
  make("core-old.txt", std::chrono::hours(300));
  fs::create_directories(home / "instances" / "no-logs");
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  prune_kernel_logs(home, 0, now_ms);  // 0 days prunes like 1
  EXPECT_FALSE(fs::exists(logs / "core-old.log"));
  EXPECT_TRUE(fs::exists(logs / "core-new.log"));
  EXPECT_TRUE(fs::exists(logs / "app-old.log"));
  EXPECT_TRUE(fs::exists(logs / "core-old.txt"));
  // A home that does not exist must be passed over quietly; an exception here would fail the test.
  // The instance without a logs folder above checks the same for a single instance.
  prune_kernel_logs(home / "missing", 7, now_ms);
  fs::remove_all(home);
}

}  // namespace
}  // namespace qrb::ipc
