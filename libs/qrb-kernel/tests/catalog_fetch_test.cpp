/*
 * Checks where the list of kernel releases comes from: a cache file while it is fresh and usable,
 * then the release listing, then the Atom feed. `serve` scripts an answer for each URL,
 * `put_cache` writes the cache file with a chosen age, and `fetch` runs the code against a fixed
 * clock and its own environment. The number of curl calls tells which source was used, so tests
 * that fetch more than once clear `runner_.calls` in between. The cache file outlives a fetch
 * within one test and has to be rewritten or removed before the next case.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "qrb/kernel/catalog.hpp"
#include "transfer_fakes.hpp"

namespace qrb::kernel {
namespace {

namespace fs = std::filesystem;
using testing::env_of;
using testing::FakeAnswer;
using testing::FakeRunner;
using testing::FixedClock;

constexpr std::int64_t kNowMs = 1'700'000'000'000;
const std::string kApiUrl = "https://api.test/repos/EasyTier/EasyTier/releases?per_page=30";
const std::string kFeedUrl = "https://web.test/EasyTier/EasyTier/releases.atom";

const std::string kListing =
    R"([{"tag_name":"v2.4.5","published_at":"p","html_url":"https://h","prerelease":true,"assets":[)"
    R"({"name":"easytier-linux-x86_64-v2.4.5.zip","size":5,"browser_download_url":"https://d/a.zip","digest":"sha256:ab"}]}])";
const std::string kFeed =
    R"(<feed><entry><link href="https://web.test/EasyTier/EasyTier/releases/tag/v2.3.0"/><title>v2.3.0</title></entry></feed>)";
const std::string k403 = "curl: (22) The requested URL returned error: 403\n";

class CatalogFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side out of each other's folder;
    // leftovers of an earlier run with the same id are removed first.
    root_ = fs::temp_directory_path() / ("qrb-catalog-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // The root serves as `XDG_RUNTIME_DIR`, which must belong to the user alone; with wider
    // permissions the cache below it would not be used.
    fs::permissions(root_, fs::perms::owner_all);
    cache_ = root_ / "quorbel" / "quorbel-kernel-catalog.json";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Each URL answers with its own scripted result; calls are counted per URL.
  void serve(std::map<std::string, FakeAnswer> answers) {
    runner_.answer = [answers = std::move(answers)](const ToolCommand& cmd) {
      if (cmd.program != "curl") return FakeAnswer{.exit_code = 1};
      // The URL is taken to be curl's last argument. One without a script gets exit code 6, so a
      // request to an unexpected address shows up as a failed fetch.
      auto it = answers.find(cmd.args.back());
      return it == answers.end() ? FakeAnswer{.exit_code = 6, .err = "curl: (6) unknown"} : it->second;
    };
  }
  KernelResult<std::vector<KernelRelease>> fetch() {
    TransferContext ctx{runner_, clock_,
                        env_of({{"XDG_RUNTIME_DIR", root_.string()},
                                {"QUORBEL_RELEASE_API_ORIGIN", "https://api.test"},
                                {"QUORBEL_RELEASE_WEB_ORIGIN", "https://web.test"},
                                {"HTTPS_PROXY", "http://proxy.invalid:1"}})};
    return fetch_catalog(ctx);
  }
  std::size_t curl_calls() const { return runner_.calls_of("curl").size(); }
  void put_cache(const std::string& text, double age_seconds) {
    fs::create_directories(cache_.parent_path());
    std::ofstream(cache_, std::ios::binary) << text;
    age_cache(age_seconds);
  }
  void age_cache(double age_seconds) {
    // The file's time is counted back from the fixed clock, not from the real one. The fraction
    // survives down to nanoseconds: an age of 600.9 puts the file 600 s and 900,000,000 ns before
    // `kNowMs`, which the whole-second test depends on.
    const std::int64_t mtime_ns = kNowMs * 1'000'000 - static_cast<std::int64_t>(age_seconds * 1e9);
    timespec times[2] = {{mtime_ns / 1'000'000'000, mtime_ns % 1'000'000'000},
                         {mtime_ns / 1'000'000'000, mtime_ns % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, cache_.c_str(), times, 0), 0);
  }
  static std::string cached(std::string version, std::string channel = "stable") {
    return R"({"version":")" + version + R"(","channel":")" + channel +
           R"(","tag":"v","published_at":"","asset_name":"a","asset_size":0,"download_url":"https://d","html_url":"h"})";
  }

  fs::path root_, cache_;
  FakeRunner runner_;
  FixedClock clock_{kNowMs};
};

TEST_F(CatalogFetch, CacheAgeIsJudgedInWholeSeconds) {
  serve({{kApiUrl, {.out = kListing}}});
  struct Case {
    double age;
    // The age is cut to whole seconds before it is compared: 600.9 counts as 600 and is still
    // fresh, 601 is too old. An age of -1 is a file from the future, which is not used either.
    bool used;
  } cases[] = {{0, true}, {600, true}, {600.9, true}, {601, false}, {-1, false}};
  for (const auto& c : cases) {
    put_cache("[" + cached("9.9.9") + "]", c.age);
    runner_.calls.clear();
    auto list = fetch();
    ASSERT_TRUE(list);
    SCOPED_TRACE(c.age);
    EXPECT_EQ(curl_calls(), c.used ? 0u : 1u);
    EXPECT_EQ(list->front().version, c.used ? "9.9.9" : "2.4.5");
  }
}

TEST_F(CatalogFetch, CacheEntriesKeepFileOrderAndDropBadVersions) {
  // Four entries go in and three come out. "2.1" is filled up to "2.1.0", "v3.0.0" is dropped for
  // its prefix, and "Prerelease" with a capital is not the channel name, so 2.9.0 counts as
  // stable. The order stays that of the file, with 2.1.0 ahead of 2.10.0; cached entries are not
  // sorted again.
  put_cache("[" + cached("2.1") + "," + cached("v3.0.0") + "," + cached("2.10.0", "prerelease") + "," +
                cached("2.9.0", "Prerelease") + "]",
            10);
  auto list = fetch();
  ASSERT_TRUE(list);
  EXPECT_EQ(curl_calls(), 0u);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].version, "2.1.0");
  EXPECT_EQ((*list)[1].version, "2.10.0");
  EXPECT_TRUE((*list)[1].prerelease);
  EXPECT_FALSE((*list)[2].prerelease);
}

TEST_F(CatalogFetch, UnusableCacheGoesToTheNetwork) {
  serve({{kApiUrl, {.out = kListing}}});
  // In turn: an empty list, a list whose one entry has a bad version and so ends up empty, an
  // object in place of an array, a good list with text after it, and a byte that is not UTF-8. All
  // are one second old, so age is not the reason they are passed over.
  const std::string unusable[] = {"[]", "[" + cached("v1") + "]", "{}", "[" + cached("1.0.0") + "] x",
                                  "\xff[]"};
  for (const auto& text : unusable) {
    put_cache(text, 1);
    runner_.calls.clear();
    ASSERT_TRUE(fetch());
    EXPECT_EQ(curl_calls(), 1u) << text;
  }
}

TEST_F(CatalogFetch, CacheThatIsALinkOrForeignIsNotTrusted) {
  serve({{kApiUrl, {.out = kListing}}});
  const fs::path planted = root_ / "planted.json";
  std::ofstream(planted) << "[" << cached("9.9.9") << "]";
  fs::create_directories(cache_.parent_path());
  fs::create_symlink(planted, cache_);
  auto list = fetch();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().version, "2.4.5");
  EXPECT_FALSE(fs::is_symlink(cache_)) << "the fetched list replaces the link";

  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  // The fetch above has put a plain file where the link was, so this write no longer lands in
  // `planted.json`. The entry is fresh and readable; the foreign owner is the one thing left to
  // refuse it for.
  put_cache("[" + cached("9.9.9") + "]", 1);
  ASSERT_EQ(::chown(cache_.c_str(), 65534, 65534), 0);
  runner_.calls.clear();
  list = fetch();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().version, "2.4.5");
}

TEST_F(CatalogFetch, NetworkListIsCachedCompactlyWithItsDigest) {
  serve({{kApiUrl, {.out = kListing}}});
  ASSERT_TRUE(fetch());
  std::ifstream in(cache_, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The text is compared byte for byte, which fixes the order of the keys and the absence of
  // spaces. The digest is stored without its "sha256:" prefix, and the prerelease flag becomes the
  // channel name.
  EXPECT_EQ(
      text,
      R"([{"version":"2.4.5","channel":"prerelease","tag":"v2.4.5","published_at":"p",)"
      R"("asset_name":"easytier-linux-x86_64-v2.4.5.zip","asset_size":5,"download_url":"https://d/a.zip",)"
      R"("html_url":"https://h","asset_sha256":"ab"}])");
  struct stat st {};
  ::stat(cache_.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::status(cache_.parent_path()).permissions(), fs::perms::owner_all);

  // Read back from the cache, the release keeps its digest.
  age_cache(1);
  runner_.calls.clear();
  auto again = fetch();
  ASSERT_TRUE(again);
  EXPECT_EQ(curl_calls(), 0u);
  EXPECT_EQ(again->front().asset_sha256, "ab");
  EXPECT_TRUE(again->front().prerelease);
}

TEST_F(CatalogFetch, FeedFallbackAndWhichErrorWins) {
  // The feed is asked when the listing fails or holds nothing. If the feed request fails too, its
  // error is reported; if the feed is read but empty, the listing's error is, and when neither
  // failed there is a text of its own. An empty `message` leaves the text unchecked, as for the
  // JSON error. In the last case "<feed>" fills bytes 0 to 5, so the bad byte is at index 6.
  struct Case {
    const char* name;
    std::map<std::string, FakeAnswer> answers;
    std::string version;  // empty: an error is expected
    std::string stage;
    std::string message;
  } cases[] = {
      {"rate limited listing, feed answers",
       {{kApiUrl, {.exit_code = 22, .err = k403}}, {kFeedUrl, {.out = kFeed}}},
       "2.3.0",
       "",
       ""},
      {"empty listing, feed answers",
       {{kApiUrl, {.out = "[]"}}, {kFeedUrl, {.out = kFeed}}},
       "2.3.0",
       "",
       ""},
      {"both fail: the feed's error",
       {{kApiUrl, {.exit_code = 22, .err = k403}},
        {kFeedUrl, {.exit_code = 28, .err = " curl: (28) timed out \n"}}},
       "",
       "fetch-catalog",
       "curl 退出码 28：curl: (28) timed out"},
      {"listing unreadable, feed empty: the listing's error",
       {{kApiUrl, {.out = "{oops"}}, {kFeedUrl, {.out = "<feed></feed>"}}},
       "",
       "parse-catalog",
       ""},
      {"listing refused, feed empty: the listing's error",
       {{kApiUrl, {.exit_code = 22, .err = k403}}, {kFeedUrl, {.out = ""}}},
       "",
       "fetch-catalog",
       "curl 退出码 22：curl: (22) The requested URL returned error: 403"},
      {"listing killed at the time limit, feed empty: a time-out",
       {{kApiUrl, {.exit_code = 137, .timed_out = true}}, {kFeedUrl, {.out = ""}}},
       "",
       "fetch-catalog",
       "curl 超时（660 秒）："},
      {"nothing anywhere",
       {{kApiUrl, {.out = "[]"}}, {kFeedUrl, {.out = ""}}},
       "",
       "fetch-catalog",
       "GitHub API 与 Atom feed 未返回可用版本"},
      {"start failure",
       {{kApiUrl, {.start_error = "No such file or directory (os error 2)"}},
        {kFeedUrl, {.start_error = "No such file or directory (os error 2)"}}},
       "",
       "fetch-catalog",
       "curl 启动失败: No such file or directory (os error 2)"},
      {"answer not UTF-8",
       {{kApiUrl, {.out = "[]"}}, {kFeedUrl, {.out = "<feed>\xfe</feed>"}}},
       "",
       "fetch-catalog",
       "响应不是 UTF-8: invalid utf-8 sequence of 1 bytes from index 6"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A list stored by an earlier case would answer this one without any request, and would also
    // break the check that failures leave no cache file.
    fs::remove_all(cache_.parent_path());
    serve(c.answers);
    auto list = fetch();
    if (!c.version.empty()) {
      ASSERT_TRUE(list) << list.error();
      EXPECT_EQ(list->front().version, c.version);
      EXPECT_TRUE(fs::exists(cache_));
      continue;
    }
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind(), KernelError::Kind::Download);
    EXPECT_EQ(list.error().first(), c.stage);
    if (!c.message.empty()) {
      EXPECT_EQ(list.error().text(), c.message);
    }
    EXPECT_FALSE(fs::exists(cache_)) << "failures write no cache";
  }
}

TEST_F(CatalogFetch, EachRequestIsOneCurlGet) {
  // The empty listing makes the fetch go on to the feed, so a single call shows both requests.
  serve({{kApiUrl, {.out = "[]"}}, {kFeedUrl, {.out = kFeed}}});
  ASSERT_TRUE(fetch());
  auto calls = runner_.calls_of("curl");
  ASSERT_EQ(calls.size(), 2u);
  const std::vector<std::string> tail_api = {"-x", "http://proxy.invalid:1", "-sS", kApiUrl};
  const std::vector<std::string> tail_feed = {"-x", "http://proxy.invalid:1", "-sS", kFeedUrl};
  EXPECT_EQ(std::vector<std::string>(calls[0].args.end() - 4, calls[0].args.end()), tail_api);
  EXPECT_EQ(std::vector<std::string>(calls[1].args.end() - 4, calls[1].args.end()), tail_feed);
  // Four arguments were compared above, the proxy pair, "-sS" and the URL; another 19 stand before
  // them. An option added to the common part changes this count.
  EXPECT_EQ(calls[0].args.size(), 19u + 4u);
}

}  // namespace
}  // namespace qrb::kernel
