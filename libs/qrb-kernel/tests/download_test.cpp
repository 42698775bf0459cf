/*
 * Checks the way from a catalog release to an installed kernel: curl fetches the archive, its
 * progress is read from the error stream, the digest is compared, the archive is unpacked and the
 * programs are installed. `ScriptedDownload` replaces curl by a list of answers, while files,
 * folders and archives are real. Its `run` reports into `reports_` and first calls `on_report_`,
 * which lets a test step in at a given stage. Nearly all tests end by checking what is left on
 * disk. The first tests and the last one cover the progress reader, the names and the search for
 * the program folder separately.
 */
#include "qrb/kernel/download.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "archive_maker.hpp"
#include "qrb/kernel/unpack.hpp"
#include "transfer_fakes.hpp"

namespace qrb::kernel {
namespace {

namespace fs = std::filesystem;
using testing::env_of;
using testing::FakeAnswer;
using testing::FakeRunner;
using testing::FixedClock;
using testing::pack_archive;
using testing::release_zip;

// Each string is fed as one read from curl's error stream, so the place where a test splits its
// text matters. The reader calls back while it is fed; the kept text is copied after the last
// chunk, and a line without its end is not in it.
std::vector<KernelProgress> read_progress(std::uint64_t total, const std::vector<std::string>& chunks,
                                          std::string* kept = nullptr) {
  std::vector<KernelProgress> seen;
  CurlProgressReader reader(total, [&](KernelProgress p) { seen.push_back(p); });
  for (const auto& c : chunks) reader.feed(c);
  if (kept) *kept = reader.kept();
  return seen;
}

std::vector<double> percents(const std::vector<KernelProgress>& list) {
  std::vector<double> out;
  for (const auto& p : list) out.push_back(p.percent);
  return out;
}

TEST(CurlProgress, ReportsOnlyRisingPercentages) {
  std::string kept;
  // The first chunk reports 0. "12." and "5%" arrive in separate reads and are joined to 12.5,
  // which is 125 of 1000 bytes; the second 12.5 and the 7.1 do not rise and are not reported. The
  // two newlines that open the kept text come from the return at the very start and from the CR LF
  // after 100.0%.
  auto seen = read_progress(1000,
                            {"\r###                     0.0%", "\r####### 12.", "5%\r######   12.5%\r## 7.1%",
                             "\r100.0%\r\n", "curl: (28) Operation timed out\r\n", "  55.5"},
                            &kept);
  EXPECT_EQ(percents(seen), (std::vector<double>{0, 12.5, 100}));
  EXPECT_EQ(seen[1], (KernelProgress{DownloadStage::Downloading, 125, 1000, 12.5}));
  EXPECT_EQ(seen[2].downloaded, 1000u);
  // CR LF gives an empty line; bar lines and progress lines never land in the kept text; the
  // unfinished tail is dropped.
  EXPECT_EQ(kept, "\n\ncurl: (28) Operation timed out\n\n");
}

TEST(CurlProgress, ACharacterSplitAcrossReadsStaysWhole) {
  const std::string line = "curl: (6) 无法解析主机 dl.test\n";
  // Every byte position is tried as the split, including those inside the three-byte Chinese
  // characters. The reader therefore has to hold bytes back until the line is complete and may not
  // decode each read on its own.
  for (std::size_t cut = 1; cut < line.size(); ++cut) {
    std::string kept;
    read_progress(0, {line.substr(0, cut), line.substr(cut)}, &kept);
    EXPECT_EQ(kept, line) << "cut at " << cut;
  }
}

TEST(CurlProgress, BytesFollowThePercentageOfTheCatalogSize) {
  struct Case {
    std::uint64_t total;
    std::string line;
    std::uint64_t downloaded;
  } cases[] = {{1000, "12.3%", 123},
               {1000, "33.3%", 333},
               {0, "50.0%", 0},
               {UINT64_MAX, "100%", UINT64_MAX},
               {7, "+50%", 3}};
  for (const auto& c : cases) {
    auto seen = read_progress(c.total, {c.line + "\n"});
    ASSERT_EQ(seen.size(), 1u) << c.line;
    EXPECT_EQ(seen[0].downloaded, c.downloaded) << c.line;
    EXPECT_EQ(seen[0].total, c.total);
  }
  // Out of range or unreadable: an ordinary line.
  std::string kept;
  // A percentage outside 0 to 100 is not progress. Such lines stay in the kept text, where an
  // error message can still show them.
  EXPECT_TRUE(read_progress(10, {"100.1%\n-1%\nabc%\n%\n"}, &kept).empty());
  EXPECT_EQ(kept, "100.1%\n-1%\nabc%\n%\n");
}

TEST(DownloadNames, FolderAndArchive) {
  // The name holds the process id and the version with its dots turned into underscores, so
  // downloads by two processes do not share a folder.
  EXPECT_EQ(download_folder_name(4242, "2.4.5"), "quorbel-dl-4242-2_4_5");
  EXPECT_EQ(archive_file_name("easytier-linux-x86_64-v2.4.5.zip"), "easytier-linux-x86_64-v2.4.5.zip");
  // The asset name comes from the catalog and is cut after the last slash, backslash or colon, so
  // it cannot lead out of the download folder. If what remains is "..", a fixed name is used.
  EXPECT_EQ(archive_file_name("../../etc/a.zip"), "a.zip");
  EXPECT_EQ(archive_file_name("c:\\x\\b.zip"), "b.zip");
  EXPECT_EQ(archive_file_name("d:e.zip"), "e.zip");
  EXPECT_EQ(archive_file_name(".."), "kernel.zip");
}

// The download with a scripted curl handing over the archive's bytes.
class ScriptedDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qrb-dl-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "kernels");
    // A session's runtime folder is the user's alone; another is not used.
    fs::permissions(root_, fs::perms::owner_all);
    // This must match the folder the download makes for itself, down to the process id; otherwise
    // the checks that the folder is gone would hold without proving anything.
    folder_ = root_ / "quorbel" / download_folder_name(::getpid(), "2.4.5");
    archive_ = folder_ / "easytier-linux-x86_64-v2.4.5.zip";
    // The fifth field, 1000, is the size the catalog gives and also the limit for the body. The
    // archive from `release_zip` has to stay below it; tests with larger archives set `asset_size`
    // themselves.
    release_ = {"2.4.5", "v2.4.5", "p", "easytier-linux-x86_64-v2.4.5.zip", 1000, "https://dl.test/a.zip",
                "h",     false,    ""};
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // curl answers from `attempts` in turn.
  void script(std::vector<FakeAnswer> attempts) {
    // The counter lives inside the function object, so each call of `script` starts again with the
    // first attempt. When the list is used up curl fails with exit code 7, which makes an
    // unplanned retry visible. Any other program ends with exit code 1.
    runner_.answer = [attempts, n = std::size_t{0}](const ToolCommand& cmd) mutable {
      if (cmd.program == "curl") {
        FakeAnswer a = n < attempts.size() ? attempts[n] : FakeAnswer{.exit_code = 7};
        ++n;
        return a;
      }
      return FakeAnswer{.exit_code = 1};
    };
  }
  // A release archive holding "core" and "cli" one folder deep.
  static FakeAnswer archive_written(std::vector<std::string> chunks = {}) {
    return {.out = release_zip(), .err_chunks = std::move(chunks)};
  }
  KernelResult<InstalledKernel> run() {
    TransferContext ctx{runner_, clock_, env_of({{"XDG_RUNTIME_DIR", root_.string()}})};
    return download_and_install(ctx, KernelStore(root_ / "kernels"), release_, [this](KernelProgress p) {
      // The hook runs before the report is stored and before the download goes on, so whatever it
      // changes on disk is in place when the announced stage begins. `reports_` is not cleared
      // between runs.
      if (on_report_) on_report_(p);
      reports_.push_back(p);
    });
  }
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    // The percentage is added only when above 0 and is cut to an integer, so a stage's opening
    // report and a "0.0%" line give the same text.
    for (const auto& p : reports_)
      out.push_back(std::string(stage_text(p.stage)) +
                    (p.percent > 0 ? " " + std::to_string(int(p.percent)) : ""));
    return out;
  }

  fs::path root_, folder_, archive_;
  KernelRelease release_;
  FakeRunner runner_;
  FixedClock clock_{0};
  std::vector<KernelProgress> reports_;
  std::function<void(const KernelProgress&)> on_report_;
};

TEST_F(ScriptedDownload, RetriesOverIpv4AndReportsEveryStageInOrder) {
  write(folder_ / "stale" / "left-over", "x");  // from an earlier failed download
  script({{.exit_code = 6, .err_chunks = {"\r 0.0%\r 40.0%\rcurl: (6) Could not resolve host: dl.test\n"}},
          archive_written({"\r 0.0%\r 50.0%\r 100.0%\n"})});
  auto installed = run();
  ASSERT_TRUE(installed) << installed.error();
  // The first entry is the opening report and the second comes from "0.0%". After the retry the
  // progress begins at 0 again although 40 had been reached, so the rule that percentages must
  // rise holds within one attempt.
  EXPECT_EQ(stages(), (std::vector<std::string>{"下载中…", "下载中…", "下载中… 40", "重试下载…", "下载中…",
                                                "下载中… 50", "下载中… 100", "解压中…", "导入中…"}));
  EXPECT_EQ(reports_[3], (KernelProgress{DownloadStage::Retrying, 0, 1000, 0}));
  EXPECT_EQ(reports_[7], (KernelProgress{DownloadStage::Extracting, 0, 0, 0}));

  auto curls = runner_.calls_of("curl");
  ASSERT_EQ(curls.size(), 2u);
  // The first 19 arguments are skipped; from there on the two attempts differ by "-4" alone.
  // "--retry 0" leaves retrying to the calling code, the size limit repeats the catalog's 1000,
  // and "-o -" sends the body to standard output, where its length can be watched.
  const std::vector<std::string> first_tail = {
      "-#",      "--max-filesize", "1000", "--retry", "0",
      "--proto", "=https",         "-o",   "-",       "https://dl.test/a.zip"};
  const std::vector<std::string> second_tail = {
      "-#", "-4", "--max-filesize",       "1000", "--retry", "0", "--proto", "=https",
      "-o", "-",  "https://dl.test/a.zip"};
  EXPECT_EQ(std::vector<std::string>(curls[0].args.begin() + 19, curls[0].args.end()), first_tail);
  EXPECT_EQ(std::vector<std::string>(curls[1].args.begin() + 19, curls[1].args.end()), second_tail);
  EXPECT_TRUE(runner_.calls_of("bsdtar").empty()) << "the archive is read in-process";
  std::ifstream core(installed->core_path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(core), {}), "core");

  EXPECT_EQ(installed->manifest.origin, KernelOrigin::Downloaded);
  EXPECT_EQ(installed->manifest.channel, KernelChannel::Stable);
  EXPECT_FALSE(fs::exists(folder_)) << "the download folder goes after a good install";
}

TEST_F(ScriptedDownload, FailedAttemptsSayWhatTheSecondOneSaid) {
  struct Case {
    const char* name;
    std::vector<FakeAnswer> attempts;
    std::string message;
    std::size_t curl_runs;
  } cases[] = {
      {"two exit codes",
       {{.exit_code = 6, .err = "curl: (6) first\n"},
        {.exit_code = 28,
         .err_chunks = {"\r######## 10.0%\r", "curl: (28) Operation timed out after 600000 ms\r\n"}}},
       "curl 退出码 28：curl: (28) Operation timed out after 600000 ms",
       2},
      // A curl that hangs past its own limits is killed: that is a time-out, not "exit code 137".
      {"killed at the time limit",
       {{.exit_code = 137, .timed_out = true, .err_chunks = {"\r## 10.0%"}},
        {.exit_code = 137, .timed_out = true, .err_chunks = {"\r## 20.0%\rcurl: stalled\n"}}},
       "curl 超时（660 秒）：curl: stalled",
       2},
      {"success without an archive", {{.exit_code = 0}, {.exit_code = 0}}, "curl 退出码 0：", 2},
      {"curl missing",
       {{.start_error = "No such file or directory (os error 2)"}},
       "curl 启动失败: No such file or directory (os error 2)",
       1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner_.calls.clear();
    script(c.attempts);
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), KernelError::Kind::Download);
    EXPECT_EQ(r.error().first(), "download");
    EXPECT_EQ(r.error().text(), c.message);
    EXPECT_EQ(runner_.calls_of("curl").size(), c.curl_runs);
    EXPECT_FALSE(fs::exists(folder_)) << "the download folder goes on every path";
  }
}

// The body may be as long as the catalog says and no longer; a release without a size in the
// catalog, or announcing one past the ceiling, is held to the ceiling. Going past refuses the
// download at once: a second attempt would meet the same body.
TEST_F(ScriptedDownload, BodiesPastTheirBoundStopThere) {
  const std::string zip = release_zip();
  const std::string declared =
      "下载内容超过发布信息给出的大小 " + std::to_string(zip.size()) + " 字节，已中止";
  const std::string ceiling = "下载内容超过 268435456 字节的上限，已中止";
  // The body is handed over in two pieces, so the bound has to be kept on the sum of the pieces
  // and not on each one.
  const std::uint64_t half = zip.size() / 2;
  struct Case {
    const char* name;
    std::uint64_t asset_size;
    FakeAnswer curl;
    std::string error;  // empty: installs
    std::string max_filesize;
  } cases[] = {
      {"just the declared size",
       zip.size(),
       {.out_chunks = {zip.substr(0, half), zip.substr(half)}},
       "",
       std::to_string(zip.size())},
      {"one byte more",
       zip.size(),
       {.out_chunks = {zip.substr(0, half), zip.substr(half) + "z"}},
       declared,
       std::to_string(zip.size())},
      {"length announced past it",
       zip.size(),
       {.exit_code = 63, .err = "curl: (63) Maximum file size exceeded\n"},
       declared,
       std::to_string(zip.size())},
      {"no size in the catalog",
       0,
       {.out_chunks = {std::string(1 << 20, 'z')}, .out_repeat = (kDownloadCeiling >> 20) + 1},
       ceiling,
       "268435456"},
      {"a size past the ceiling in the catalog",
       std::uint64_t{64} << 30,
       {.out_chunks = {std::string(1 << 20, 'z')}, .out_repeat = (kDownloadCeiling >> 20) + 1},
       ceiling,
       "268435456"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner_.calls.clear();
    // The first case installs the version; its entry would make the later checks that nothing was
    // installed fail.
    fs::remove_all(root_ / "kernels");
    release_.asset_size = c.asset_size;
    // The second answer is a good archive. Were the refused download tried again, it would
    // succeed, so the single curl call and the error together show that it was not.
    script({c.curl, archive_written()});
    auto r = run();
    auto curls = runner_.calls_of("curl");
    ASSERT_EQ(curls.size(), 1u);
    const auto at = std::find(curls[0].args.begin(), curls[0].args.end(), "--max-filesize");
    ASSERT_NE(at, curls[0].args.end());
    EXPECT_EQ(*(at + 1), c.max_filesize);
    EXPECT_FALSE(fs::exists(folder_));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().first(), "download");
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_FALSE(fs::exists(root_ / "kernels" / "easytier-2.4.5"));
  }
}

// As a user without the right to override file modes, an archive whose folders deny their owner
// write and search rights is still removed whole.
TEST_F(ScriptedDownload, FoldersTheArchiveLockedAreRemovedToo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  constexpr uid_t kNobody = 65534;
  const fs::path run_dir = root_ / "user-run";
  fs::permissions(root_, fs::perms(0755));  // the other user reaches the runtime folder below it
  fs::create_directories(run_dir);
  fs::permissions(run_dir, fs::perms::owner_all);
  ASSERT_EQ(::chown(run_dir.c_str(), kNobody, kNobody), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through `_exit`, so the test framework's cleanup and the fixture's teardown
  // do not run twice. Failed expectations in the child would not reach the parent; the exit code
  // carries the result: 0 for a refusal at the extract step, 1 for anything else, 2 when the user
  // could not be changed.
  if (child == 0) {
    // The group has to change first: once the user id is no longer root's, the process may not
    // change its group.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    FakeRunner runner;
    runner.answer = [](const ToolCommand& cmd) {
      if (cmd.program != "curl") return FakeAnswer{.exit_code = 1};
      // Both folders have mode 0500, so their owner cannot delete anything in them until the mode
      // is changed. The archive lacks the second program, which makes the download fail at the
      // extract step and leaves the cleanup to deal with the locked folders.
      return FakeAnswer{.out = pack_archive({{"top", "", 1, AE_IFDIR, 0500},
                                             {"top/inner", "", 1, AE_IFDIR, 0500},
                                             {"top/inner/easytier-core", "core"}})};
    };
    TransferContext ctx{runner, clock_, env_of({{"XDG_RUNTIME_DIR", run_dir.string()}})};
    auto r = download_and_install(ctx, KernelStore(run_dir / "kernels"), release_, {});
    ::_exit(!r && r.error().first() == "extract" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(fs::is_directory(run_dir / "quorbel"));
  // The folder carries the child's process id, since the download ran there.
  EXPECT_FALSE(fs::exists(run_dir / "quorbel" / download_folder_name(child, "2.4.5")));
}

// The program going away while the archive unpacks: the download ends at once with the quit's
// text and leaves neither its folder nor a kernel.
TEST_F(ScriptedDownload, AQuitDuringTheUnpackingEndsItAndLeavesNothing) {
  std::string noise(8 << 20, '\0');
  std::uint32_t x = 7;
  // Pseudo-random bytes hardly compress, so the zip stays near 8 MiB and takes real work to
  // unpack. The arithmetic wraps at 32 bits, and the top byte is used because the low bits of such
  // a generator repeat quickly.
  for (char& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  const std::string zip = pack_archive(
      {{"easytier-linux-x86_64/easytier-core", noise}, {"easytier-linux-x86_64/easytier-cli", "cli"}});
  release_.asset_size = zip.size();
  script({{.out = zip}});
  // The quit comes with the report that opens the unpacking, after the transfer is complete. The
  // time limit below covers the whole run, the scripted download included.
  on_report_ = [this](const KernelProgress& p) {
    if (p.stage == DownloadStage::Extracting) runner_.cancel();
  };
  const auto asked = std::chrono::steady_clock::now();
  auto r = run();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kCancelledText);
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_FALSE(fs::exists(root_ / "kernels" / "easytier-2.4.5"));
}

// A quit while curl runs answers the quit, not a failure to start curl.
TEST_F(ScriptedDownload, AQuitDuringCurlAnswersTheQuit) {
  // The runner refuses to start curl and gives the quit's text as the reason. The answer must be
  // that text alone, without the prefix used when curl cannot be started.
  runner_.answer = [this](const ToolCommand&) {
    runner_.stop = true;
    return FakeAnswer{.start_error = std::string(kCancelledText)};
  };
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "kernel download failed at download: 程序正在退出，已取消");
  EXPECT_FALSE(fs::exists(folder_));
}

// Another user renames the transfer folder aside while curl runs and puts his own in its place,
// with a download folder of this pid holding his archive and its unpacked programs: the download
// goes on in the folder it checked, and installs what curl fetched.
TEST_F(ScriptedDownload, ATransferFolderSwappedDuringTheDownloadInstallsNothingOfTheirs) {
  const fs::path theirs = root_ / "theirs";
  runner_.answer = [&](const ToolCommand& cmd) {
    if (cmd.program != "curl") return FakeAnswer{.exit_code = 1};
    FakeAnswer a = archive_written();
    a.effect = [&] {
      // An open folder stays the same folder when it is renamed, while its old path now leads to
      // the planted one. Both the planted archive and the planted programs are complete, so a step
      // that looked its files up by path again would install "their core" and be caught below.
      fs::rename(root_ / "quorbel", root_ / "moved-aside");
      const fs::path planted = root_ / "quorbel" / download_folder_name(::getpid(), "2.4.5");
      write(planted / "easytier-linux-x86_64-v2.4.5.zip", release_zip("their core", "their cli"));
      write(planted / "extract" / "easytier-linux-x86_64" / "easytier-core", "their core");
      write(planted / "extract" / "easytier-linux-x86_64" / "easytier-cli", "their cli");
    };
    return a;
  };
  auto r = run();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_text(r->core_path()), "core");
  EXPECT_EQ(read_text(r->cli_path()), "cli");
  // Their folder is left as they made it; ours was cleaned up where it now lies.
  EXPECT_EQ(read_text(root_ / "quorbel" / download_folder_name(::getpid(), "2.4.5") / "extract" /
                      "easytier-linux-x86_64" / "easytier-core"),
            "their core");
  EXPECT_FALSE(fs::exists(root_ / "moved-aside" / download_folder_name(::getpid(), "2.4.5")));
}

TEST_F(ScriptedDownload, OnlyHttpsIsFetched) {
  release_.download_url = "http://dl.test/a.zip";
  script({archive_written()});
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "kernel download failed at download: 下载地址不是 https：http://dl.test/a.zip");
  // The address is checked before anything is run, so the runner must not have seen a single
  // command.
  EXPECT_TRUE(runner_.calls.empty());
}

TEST_F(ScriptedDownload, DigestMismatchDeletesTheArchiveAndStops) {
  release_.asset_sha256 = std::string(64, '0');
  script({archive_written()});
  auto r = run();
  ASSERT_FALSE(r);
  // The text is compared only up to the actual digest, which depends on the exact bytes of the
  // archive.
  EXPECT_EQ(r.error().first(), "download");
  // sha256("zip bytes")
  EXPECT_TRUE(
      r.error().text().starts_with("下载文件校验失败：期望 sha256 " + std::string(64, '0') + "，实际 "))
      << r.error().text();
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_FALSE(fs::exists(root_ / "kernels" / "easytier-2.4.5"));
}

TEST_F(ScriptedDownload, MatchingDigestInAnyCaseInstalls) {
  // The digest is taken from one packed archive and checked against another, so `release_zip` has
  // to give the same bytes on both calls.
  write(root_ / "probe.zip", release_zip());
  std::string hex = *file_sha256(root_ / "probe.zip");
  // `toupper` is undefined for negative values, which a plain char can have; hence the step
  // through unsigned char.
  for (char& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  release_.asset_sha256 = hex;  // as a listing might print it
  script({archive_written()});
  auto r = run();
  ASSERT_TRUE(r) << r.error();
}

TEST_F(ScriptedDownload, UnreadableArchivesAreRefusedAtExtract) {
  const std::string zip = release_zip();
  struct Case {
    const char* name;
    std::string body;
    std::string message;
  } cases[] = {
      {"no archive", "zip bytes", "压缩包无法读取：Unrecognized archive format"},
      {"cut short inside its first entry", zip.substr(0, 60), "压缩包无法读取："},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One answer is enough: a body that arrived with exit code 0 is not fetched again, even if it
    // turns out to be no archive. A retry would get exit code 7 and fail at the download stage
    // instead.
    script({{.out = c.body}});
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), KernelError::Kind::Download);
    EXPECT_EQ(r.error().first(), "extract");
    EXPECT_TRUE(r.error().text().starts_with(c.message)) << r.error().text();
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_FALSE(fs::exists(root_ / "kernels" / "easytier-2.4.5"));
  }
}

// Archives that would unpack far past their size are refused at the extract step, whatever the
// name they come under says they are.
TEST_F(ScriptedDownload, ArchiveBombsAreRefusedAtExtract) {
  const std::string mib(1 << 20, '\0');
  // The entry unpacks to 64 MiB of zeros, which pack into a small file.
  for (bool tar_gz : {false, true}) {
    SCOPED_TRACE(tar_gz ? "tar.gz" : "zip");
    const std::string bomb =
        tar_gz ? pack_archive({{"easytier-linux-x86_64/easytier-core", mib, 64}}, "ustar", true)
               : pack_archive({{"easytier-linux-x86_64/easytier-core", mib, 64}});
    // The catalog size is set to the real one so that the download's own limit lets the file
    // through and the refusal comes from the extract step. The limit for the unpacked bytes is
    // worked out from the archive's size.
    release_.asset_size = bomb.size();
    script({{.out = bomb}});
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), KernelError::Kind::Download);
    EXPECT_EQ(r.error().first(), "extract");
    // A tar is no zip, whatever its name: refused before any entry is read.
    EXPECT_EQ(r.error().text(), tar_gz ? "压缩包无法读取：Unrecognized archive format"
                                       : "压缩包解开后超过 " + std::to_string(unpack_bound(bomb.size())) +
                                             " 字节的上限，已中止");
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_FALSE(fs::exists(root_ / "kernels" / "easytier-2.4.5"));
  }
}

// Downloading an installed version again builds the new entry beside the old one: an install
// that fails keeps the installed kernel, one that succeeds replaces it whole, and neither leaves
// a staging folder behind.
TEST_F(ScriptedDownload, ReinstallReplacesTheInstalledKernelOnlyWhenItSucceeds) {
  const KernelStore store(root_ / "kernels");
  write(root_ / "old" / "easytier-core", "old core");
  write(root_ / "old" / "easytier-cli", "old cli");
  ASSERT_TRUE(install_imported_kernel(store, "2.4.5", KernelChannel::Stable, root_ / "old" / "easytier-core",
                                      root_ / "old" / "easytier-cli"));
  const fs::path entry = root_ / "kernels" / "easytier-2.4.5";
  // Names of all entries in the store, so that comparing with a single name also reveals a staging
  // folder left behind.
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / "kernels")) names.push_back(e.path().filename());
    return names;
  };

  // The unpacked programs vanish just before the install: it fails.
  script({archive_written()});
  // The report comes before the programs are read, so the install finds them missing. At that
  // point the old kernel must still be untouched.
  on_report_ = [this](const KernelProgress& p) {
    if (p.stage == DownloadStage::Importing) fs::remove_all(folder_ / "extract");
  };
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), KernelError::Kind::BinaryNotFound) << failed.error();
  auto kept = load_installed_kernel(store, "2.4.5");
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->manifest.origin, KernelOrigin::Local);
  std::ifstream old_core(kept->core_path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old_core), {}), "old core");
  EXPECT_EQ(entries(), std::vector<std::string>{"easytier-2.4.5"});
  EXPECT_FALSE(fs::exists(folder_));

  // With the hook still set, the second run would lose its programs too.
  on_report_ = nullptr;
  script({archive_written()});
  auto replaced = run();
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(replaced->dir, entry);
  EXPECT_EQ(replaced->manifest.origin, KernelOrigin::Downloaded);
  EXPECT_EQ(load_installed_kernel(store, "2.4.5")->manifest, replaced->manifest);
  std::ifstream new_core(replaced->core_path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(new_core), {}), "core");
  EXPECT_EQ(entries(), std::vector<std::string>{"easytier-2.4.5"});
  EXPECT_EQ(list_installed_kernels(store)->size(), 1u);
}

// The origin of the installed entry is looked at before the transfer, so curl is not run for a
// download that could not be installed.
TEST_F(ScriptedDownload, TheShippedKernelIsNeverReplaced) {
  const KernelStore store(root_ / "kernels");
  write(root_ / "ship" / "easytier-core", "shipped core");
  write(root_ / "ship" / "easytier-cli", "shipped cli");
  ASSERT_TRUE(install_bundled_kernel(store, "2.4.5", root_ / "ship" / "easytier-core",
                                     root_ / "ship" / "easytier-cli"));
  script({archive_written()});
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), KernelError::Kind::Manifest);
  EXPECT_NE(r.error().to_string().find("bundled kernel cannot be replaced"), std::string::npos) << r.error();
  EXPECT_TRUE(runner_.calls.empty()) << "refused before anything is fetched";
  EXPECT_EQ(load_installed_kernel(store, "2.4.5")->manifest.origin, KernelOrigin::Bundled);
}

TEST_F(ScriptedDownload, ASecondDownloadOfTheSameVersionIsRefusedWhileOneRuns) {
  std::optional<KernelResult<InstalledKernel>> second;
  runner_.answer = [this, &second](const ToolCommand& cmd) {
    if (cmd.program == "curl" && !second) {
      // While the first transfer is under way, the same version is asked for again.
      TransferContext ctx{runner_, clock_, env_of({{"XDG_RUNTIME_DIR", root_.string()}})};
      // The nested call comes from inside the first one's curl run, with the same process id and
      // therefore the same folder. It must be refused before it reaches curl: `second` is set only
      // when the call returns, so this answer would otherwise enter itself again.
      second = download_and_install(ctx, KernelStore(root_ / "kernels"), release_, {});
    }
    if (cmd.program == "curl") return archive_written();
    return FakeAnswer{.exit_code = 1};
  };
  ASSERT_TRUE(run());
  ASSERT_TRUE(second.has_value());
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error().to_string(),
            "kernel download failed at download: 内核 2.4.5 正在下载中，请等待当前下载结束");
  // Once the first is over, the version can be downloaded again.
  runner_.calls.clear();
  script({archive_written()});
  EXPECT_TRUE(run());
}

}  // namespace
}  // namespace qrb::kernel

namespace qrb::kernel {
namespace {

TEST(ProgramFolder, TopFirstThenOneLevelDownThenRefusal) {
  const fs::path x = fs::temp_directory_path() / ("qrb-unpack-" + std::to_string(::getpid()));
  fs::remove_all(x);
  auto put = [&](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  };
  // A folder named like a program is not a program.
  fs::create_directories(x / "easytier-cli");
  put(x / "easytier-core");
  put(x / "deep" / "easytier-core");
  put(x / "deep" / "easytier-cli");
  // The folder is opened once and the handle is used for the later searches too. It stays valid
  // because the changes below are made inside `x`, which is itself removed only at the end.
  const platform::UniqueFd top(::open(x.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto found = find_program_folder(top.get(), x);
  // The top holds one program and a folder with the other's name, so it does not count; the level
  // below has both as files.
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->shown, x / "deep");

  fs::remove_all(x / "easytier-cli");
  put(x / "easytier-cli");
  // Now both levels are complete, and the top one wins.
  EXPECT_EQ(find_program_folder(top.get(), x)->shown, x);

  auto deep = find_program_folder(top.get(), x);
  ASSERT_TRUE(deep);
  // A program that disappears after the search is noticed by the second check, and the message
  // names the folder that had been found.
  fs::remove(x / "easytier-cli");
  auto gone = check_program_folder(*deep);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().to_string(),
            "kernel download failed at extract: 解压结果缺少 easytier-core / easytier-cli（目录 " +
                x.string() + "）");

  // Only `easytier-core` is left at the top, and a single program is not enough.
  fs::remove_all(x / "deep");
  auto missing = find_program_folder(top.get(), x);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().first(), "extract");
  fs::remove_all(x);
}

}  // namespace
}  // namespace qrb::kernel
