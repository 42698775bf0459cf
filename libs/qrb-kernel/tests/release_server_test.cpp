// The catalog and the download against a loopback HTTPS release server, with the system's
// curl and archives built (by bsdtar) from the stand-in kernel.
#include "qrb/testing/release_server.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "kernel_fixture.hpp"
#include "qrb/kernel/catalog.hpp"
#include "qrb/kernel/download_ops.hpp"
#include "qrb/platform/fs.hpp"
#include "transfer_fakes.hpp"

namespace qrb::kernel {
namespace {

namespace fs = std::filesystem;
using testing::Event;
using testing::KernelHome;
using testkit::ReleaseServer;

// The request for the listing adds ?per_page=30 to this path; the server's files and routes are
// keyed by the path alone.
constexpr const char* kListingPath = "/repos/EasyTier/EasyTier/releases";
// The second source of releases, asked when the listing cannot be used.
constexpr const char* kFeedPath = "/EasyTier/EasyTier/releases.atom";

// What the listing says of one release. Tests change the digest, size or path after publishing, so
// it need not agree with the bytes served.
struct Asset {
  std::string tag;
  std::string url_path;  // where the server keeps the zip
  std::string sha256;    // published digest; empty: none
  // The size the listing declares, which also limits the download.
  std::uint64_t size = 0;
  bool prerelease = false;
};

// The system's tools, noting after each curl run the largest file in any download folder, so a
// test sees how much a download wrote before it was cleared away.
class MeasuringRunner final : public TransferRunner {
 public:
  Result<ToolRun, std::string> run(const ToolCommand& cmd, std::chrono::milliseconds limit,
                                   const ChunkSink& on_stderr = {},
                                   const OutputSink& on_stdout = {}) override {
    // The scan follows the run and comes before the return, so a file the caller clears away next
    // is still measured.
    auto r = tools_.run(cmd, limit, on_stderr, on_stdout);
    std::error_code ec;
    // A temporary folder that does not exist yet answers false here and leaves the maximum alone.
    if (cmd.program == "curl" && fs::is_directory(temp, ec))
      for (const auto& e : fs::recursive_directory_iterator(temp, ec))
        if (e.is_regular_file(ec))
          largest_written = std::max<std::uint64_t>(largest_written, e.file_size(ec));
    return r;
  }
  // Must be set before a run, or there is nothing to measure; SetUp points it at the folder that
  // transfer() hands out.
  fs::path temp;  // the transfers' temporary folder
  // A maximum over all runs until a test sets it back to 0.
  std::uint64_t largest_written = 0;

 private:
  SystemTransferRunner tools_;
};

// Every path under `dir` with its contents (a link's target instead), to see that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // The map is sorted by relative path, so two snapshots compare equal whatever order the folder
  // is read in.
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().lexically_relative(dir).string();
    // Links have to be tested first: is_regular_file follows a link and would record the contents
    // of its target.
    if (e.is_symlink())
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      out[rel] = platform::read_file(e.path(), ec);
    else
      out[rel] = "folder";
  }
  return out;
}

// One server runs for the whole suite because it is started once; each test still gets its own
// home folder, runner and store. What a test tells the server outlives it, so SetUp resets the
// routes, the feed and the request log.
class ReleaseServerTest : public KernelHome {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's folders.
    work_ = fs::temp_directory_path() / ("qrb-release-server-" + std::to_string(::getpid()));
    fs::remove_all(work_);
    server_ = new ReleaseServer;
    // A failed start leaves server_ null, which SetUp turns into a clear failure of each test.
    if (!server_->start(work_ / "site", work_ / "tls")) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it serves from. Deleting a null pointer does nothing, so
    // this also holds after a failed start.
    delete server_;
    server_ = nullptr;
    fs::remove_all(work_);
  }
  void SetUp() override {
    KernelHome::SetUp();
    ASSERT_NE(server_, nullptr) << "the release server did not start";
    tools_.temp = root_ / "run";
    // The feed set here is valid but empty. The listing is not reset, so a test that needs one
    // serves its own.
    server_->routes("{}");
    server_->put(kFeedPath, "<feed></feed>");
    server_->clear_requests();
  }

  // Sends the catalog and download code to the loopback server through the environment it is
  // given. The runtime folder is the one tools_ measures. These three settings replace any of the
  // same name in `extra`.
  TransferContext transfer(std::map<std::string, std::string> extra = {}) {
    extra["XDG_RUNTIME_DIR"] = (root_ / "run").string();
    extra["QUORBEL_RELEASE_API_ORIGIN"] = server_->origin();
    extra["QUORBEL_RELEASE_WEB_ORIGIN"] = server_->origin();
    return TransferContext{tools_, platform::system_clock(), testing::env_of(std::move(extra))};
  }

  // Serves the archive bytes of `file` as the asset of `tag`.
  Asset publish_file(const std::string& tag, const fs::path& file, bool prerelease = false) {
    // Digest and size are taken from the real file, so an asset that is not changed afterwards
    // describes its bytes correctly.
    Asset a{tag, "/EasyTier/EasyTier/releases/download/" + tag + "/easytier-linux-x86_64-" + tag + ".zip",
            *file_sha256(file), fs::file_size(file), prerelease};
    server_->put(a.url_path, slurp(file));
    return a;
  }

  // Packs `names` of `dir` with bsdtar in `format` (links are stored as links).
  fs::path pack(const std::string& name, const std::string& format, const fs::path& dir,
                const std::vector<std::string>& names) {
    const fs::path out = root_ / "zips" / name;
    fs::create_directories(out.parent_path());
    // -C makes bsdtar look up the names below `dir` and store them without its path. As the names
    // follow as plain arguments, a caller can also slip in further -C options.
    ToolCommand cmd{"bsdtar", {"--format", format, "-cf", out.string(), "-C", dir.string()}, {}};
    cmd.args.insert(cmd.args.end(), names.begin(), names.end());
    auto made = tools_.run(cmd, std::chrono::seconds(60));
    // An ASSERT needs a function that returns void, so a failed pack is noted here and the path is
    // returned all the same.
    EXPECT_TRUE(made && made->exit_code == 0) << (made ? made->err : made.error());
    return out;
  }

  // A zip of `layout` (path inside the archive → "core", "cli" or literal text), served at `url_path`.
  Asset publish(const std::string& tag, const std::map<std::string, std::string>& layout,
                bool prerelease = false) {
    const fs::path dir = root_ / "zips" / tag;
    // Collects the first part of each path once, since bsdtar packs a folder with all it holds.
    // The entries a/b/easytier-core and a/b/easytier-cli give the single name "a".
    std::set<std::string> tops;
    for (const auto& [rel, what] : layout) {
      const fs::path p = dir / rel;
      fs::create_directories(p.parent_path());
      if (what == "core" || what == "cli")
        fs::copy_file(what == "core" ? testing::standin_core() : testing::standin_cli(), p);
      else
        spit(p, what);
      tops.insert(fs::path(rel).begin()->string());
    }
    return publish_file(tag, pack(tag + ".zip", "zip", dir, {tops.begin(), tops.end()}), prerelease);
  }

  // Writes one release with one asset for each entry, in the order given. An asset without a
  // digest gets no digest member, so its download is not compared with one.
  void list(const std::vector<Asset>& assets) {
    std::string json = "[";
    for (const auto& a : assets) {
      // The text is a lone "[" before the first release, so commas go between releases and not in
      // front.
      if (json.size() > 1) json += ",";
      json += R"({"tag_name":")" + a.tag +
              R"(","published_at":"2024-01-01T00:00:00Z","html_url":"https://h/)" + a.tag +
              R"(","prerelease":)" + (a.prerelease ? "true" : "false") + R"(,"assets":[{"name":")" +
              "easytier-linux-x86_64-" + a.tag + R"(.zip","size":)" + std::to_string(a.size) +
              R"(,"browser_download_url":")" + server_->origin() + a.url_path + "\"" +
              (a.sha256.empty() ? "" : R"(,"digest":"sha256:)" + a.sha256 + "\"") + "}]}";
    }
    server_->put(kListingPath, json + "]");
  }

  // Passes the version on as given, spaces included. Progress is dropped when no list is handed
  // in.
  ApiResult<KernelView> download(const std::string& version, std::vector<KernelProgress>* reports = nullptr) {
    auto ctx = transfer();
    return download_kernel(backend(), testing::run_here, ctx, {version}, [&](KernelProgress p) {
      if (reports) reports->push_back(p);
    });
  }

  std::vector<std::string> event_texts() const {
    std::vector<std::string> out;
    for (const Event& e : events.events) out.push_back(e.text);
    return out;
  }

  static inline ReleaseServer* server_ = nullptr;
  static inline fs::path work_;
  MeasuringRunner tools_;
};

// Both programs lie in one top folder. Programs at the root of the archive install as well, but
// two folders down they are not found.
const std::map<std::string, std::string> kOneFolderDeep = {{"easytier-linux-x86_64/easytier-core", "core"},
                                                           {"easytier-linux-x86_64/easytier-cli", "cli"}};

TEST_F(ReleaseServerTest, ListingWithHeadersAndTokenThenFeedAfterARateLimit) {
  // The third tag is no plain version because of "-rc.1", and two entries remain. The tag decides
  // this, not the prerelease flag: a flagged v2.6.0 is listed in a later test.
  list({{"v2.4.5", "/a.zip", "", 1}, {"v2.10.0", "/b.zip", "", 1}, {"v2.5.0-rc.1", "/c.zip", "", 1, true}});
  // The blanks around the token must not reach the header, which is checked below.
  auto ctx = transfer({{"GITHUB_TOKEN", "  tok-123  "}});
  auto listed = fetch_catalog(ctx);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].version, "2.10.0");
  auto reqs = server_->requests();
  // A listing that works is enough; the feed is not asked.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0],
            R"({"path": "/repos/EasyTier/EasyTier/releases?per_page=30", "authorization": "Bearer tok-123", )"
            R"("user_agent": "Quorbel/1.0", "accept": "application/vnd.github+json"})");

  // Rate limited, with the feed answering: the feed's entries, and they go to the cache.
  fs::remove_all(root_ / "run");
  // The run folder removed above held the catalog cache, so this fetch cannot be answered from the
  // first one.
  server_->routes(R"({"/repos/EasyTier/EasyTier/releases": {"status": 403}})");
  server_->put(kFeedPath, R"(<feed><entry><link href="https://x/releases/tag/v2.3.1"/><title>v2.3.1</title>
<updated>2024-02-02T00:00:00Z</updated></entry></feed>)");
  listed = fetch_catalog(ctx);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  // The feed entry names no file, so the address is put together from the origin and the tag,
  // which appears twice in it.
  EXPECT_EQ(
      (*listed)[0].download_url,
      server_->origin() + "/EasyTier/EasyTier/releases/download/v2.3.1/easytier-linux-x86_64-v2.3.1.zip");
  EXPECT_TRUE(fs::exists(root_ / "run" / "quorbel" / "quorbel-kernel-catalog.json"));
}

TEST_F(ReleaseServerTest, FailuresOfBothSources) {
  // In the first row both sources fail and the feed's 404 is reported, not the listing's 403. In
  // the second the broken JSON is reported as such, even though the feed can be read. In the third
  // both answer but hold no release.
  struct Case {
    const char* routes;
    std::string listing;
    std::string error;
  } cases[] = {
      {R"({"/repos/EasyTier/EasyTier/releases": {"status": 403}, "/EasyTier/EasyTier/releases.atom": {"status": 404}})",
       "[]",
       "kernel download failed at fetch-catalog: curl 退出码 22：curl: (22) The requested URL returned "
       "error: 404"},
      {"{}", "{\"tag_name\": [", "kernel download failed at parse-catalog: GitHub releases JSON 解析失败: "},
      {"{}", "[]", "kernel download failed at fetch-catalog: GitHub API 与 Atom feed 未返回可用版本"},
  };
  for (const auto& c : cases) {
    server_->routes(c.routes);
    server_->put(kListingPath, c.listing);
    auto ctx = transfer();
    auto listed = fetch_catalog(ctx);
    ASSERT_FALSE(listed);
    // Compares the beginning, since the parser's own words follow in the second row.
    EXPECT_TRUE(listed.error().to_string().starts_with(c.error)) << listed.error();
  }
}

TEST_F(ReleaseServerTest, RemoteListMarksInstalledVersions) {
  import("2.4.5");
  list({{"v2.4.5", "/a.zip", "", 10}, {"v2.6.0", "/b.zip", "", 20, true}});
  auto ctx = transfer();
  auto views = list_remote_kernels(backend(), testing::run_here, ctx);
  ASSERT_TRUE(views) << views.error();
  ASSERT_EQ(views->size(), 2u);
  // Newest first, although the listing names 2.6.0 second. The prerelease flag becomes the
  // channel, and this version is not installed.
  EXPECT_EQ((*views)[0], (RemoteKernelView{"2.6.0", "prerelease", "v2.6.0", "2024-01-01T00:00:00Z",
                                           "easytier-linux-x86_64-v2.6.0.zip", 20,
                                           server_->origin() + "/b.zip", "https://h/v2.6.0", false}));
  EXPECT_TRUE((*views)[1].installed);
}

TEST_F(ReleaseServerTest, AListThatCannotBeFetchedSaysSoUnderTheDownloadCode) {
  // Both sources have to fail: with the listing alone refused, the feed would answer.
  server_->routes(
      R"({"/repos/EasyTier/EasyTier/releases": {"status": 403}, "/EasyTier/EasyTier/releases.atom": {"status": 404}})");
  auto ctx = transfer();
  auto views = list_remote_kernels(backend(), testing::run_here, ctx);
  ASSERT_FALSE(views);
  // The code is that of a failed download, but message and hint speak of the list.
  EXPECT_EQ(views.error().code, "E1006");
  EXPECT_EQ(views.error().message, "无法获取内核发布列表");
  EXPECT_EQ(views.error().hint, "检查网络（或系统代理）后刷新列表；本地导入不受影响");
  const std::string detail = views.error().detail.value_or("");
  EXPECT_TRUE(detail.starts_with("kernel download failed at fetch-catalog: curl 退出码 22")) << detail;
}

TEST_F(ReleaseServerTest, FirstAttemptFailsThenEveryStageInOrderWithRisingPercentages) {
  import("2.4.5");  // a re-download replaces the entry
  Asset a = publish("v2.4.5", kOneFolderDeep, true);
  list({a});
  // fail_first lets the first fetch of the zip fail, which gives the retry among the events below.
  server_->routes(R"({")" + a.url_path + R"(": {"fail_first": 1, "pace_ms": 20}})");

  std::vector<KernelProgress> reports;
  auto view = download("2.4.5", &reports);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->origin, "downloaded");
  EXPECT_EQ(view->channel, "prerelease");
  EXPECT_GT(view->capability_count, 0u) << "probed after the install";

  // There are far fewer events than progress reports: an event marks a change of stage, and the
  // second attempt announces its download again.
  EXPECT_EQ(event_texts(), (std::vector<std::string>{"开始下载", "下载中…", "重试下载…", "下载中…", "解压中…",
                                                     "导入中…", "已安装 · prerelease"}));
  for (const Event& e : events.events) EXPECT_EQ(e.instance_name, "下载内核 2.4.5");

  // Within each attempt the percentages only rise; the second one reaches 100.
  ASSERT_GE(reports.size(), 5u);
  // The first report comes before any data and already carries the size from the listing as its
  // total.
  EXPECT_EQ(reports.front(), (KernelProgress{DownloadStage::Downloading, 0, a.size, 0}));
  // Starting below 0 lets a first percentage of 0 pass the strict comparison.
  double last = -1;
  bool retried = false;
  for (const auto& p : reports) {
    if (p.stage == DownloadStage::Retrying) {
      retried = true;
      // The second attempt starts from nothing again, so its percentages may fall below those of
      // the first.
      last = -1;
      continue;
    }
    // p refers into the vector, so its address identifies the opening report. Counting that one
    // would set `last` to 0, and a next report of 0 percent would fail.
    if (p.stage != DownloadStage::Downloading || (&p == &reports.front())) continue;
    EXPECT_GT(p.percent, last);
    EXPECT_LE(p.downloaded, p.total);
    last = p.percent;
  }
  EXPECT_TRUE(retried);
  EXPECT_EQ(last, 100.0);
  EXPECT_EQ(reports[reports.size() - 2].stage, DownloadStage::Extracting);
  EXPECT_EQ(reports.back(), (KernelProgress{DownloadStage::Importing, 0, 0, 0}));
}

TEST_F(ReleaseServerTest, ArchiveLayoutsAndTheirFailures) {
  // The download folder's name holds the process id and the version with its dots as underscores:
  // 2.4.3 gives the ending "-2_4_3".
  const std::string extract_of =
      (root_ / "run" / "quorbel").string() + "/quorbel-dl-" + std::to_string(::getpid());
  // In the second row the .so file is installed as a companion and the README is not. The last two
  // rows, programs two folders deep and a missing cli, give the same refusal.
  struct Case {
    const char* tag;
    std::map<std::string, std::string> layout;
    std::string detail;  // empty: installs
    std::vector<std::string> companions = {};
  } cases[] = {
      {"v2.4.1", {{"easytier-core", "core"}, {"easytier-cli", "cli"}}, ""},
      {"v2.4.2",
       {{"easytier-linux-x86_64/easytier-core", "core"},
        {"easytier-linux-x86_64/easytier-cli", "cli"},
        {"easytier-linux-x86_64/libwintun.so", "lib"},
        {"easytier-linux-x86_64/README.md", "readme"}},
       "",
       {"libwintun.so"}},
      {"v2.4.3",
       {{"a/b/easytier-core", "core"}, {"a/b/easytier-cli", "cli"}},
       "kernel download failed at extract: 解压目录下找不到 easytier-core + easytier-cli：" + extract_of +
           "-2_4_3/extract"},
      {"v2.4.4",
       {{"easytier-linux-x86_64/easytier-core", "core"}},
       "kernel download failed at extract: 解压目录下找不到 easytier-core + easytier-cli：" + extract_of +
           "-2_4_4/extract"},
  };
  std::vector<Asset> assets;
  // Assets are in the order of the cases, so assets[0] below is v2.4.1.
  for (const auto& c : cases) assets.push_back(publish(c.tag, c.layout));
  // Served like the real downloads: a redirect to where the file lies.
  server_->routes(R"({"/dl/v2.4.1.zip": {"redirect": ")" + assets[0].url_path + R"("}})");
  // The listing now gives the redirecting address, while the file stays where it was published.
  assets[0].url_path = "/dl/v2.4.1.zip";
  list(assets);

  for (const auto& c : cases) {
    // Cuts the "v" from the tag, since a version with it is refused.
    const std::string version = std::string(c.tag).substr(1);
    SCOPED_TRACE(version);
    auto view = download(version);
    if (c.detail.empty()) {
      ASSERT_TRUE(view) << view.error();
      auto k = load_installed_kernel(kernels(), version);
      ASSERT_TRUE(k);
      EXPECT_EQ(k->manifest.companions, c.companions);
      EXPECT_EQ(slurp(k->core_path()), slurp(testing::standin_core()));
      continue;
    }
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().code, "E1006");
    EXPECT_EQ(view.error().detail, c.detail);
    EXPECT_FALSE(is_installed(kernels(), version));
  }
}

TEST_F(ReleaseServerTest, ArchiveThatDoesNotMatchItsDigestOrIsNoZip) {
  Asset good = publish("v2.4.7", kOneFolderDeep);
  // It has the form of a digest but not this file's value, so the transfer succeeds and the check
  // after it refuses.
  good.sha256 = std::string(64, 'a');
  // The size 9 is the length of "not a zip" and no digest is given, so the download passes and the
  // unpacking is what fails.
  Asset junk{"v2.4.8", "/junk.zip", "", 9};
  server_->put("/junk.zip", "not a zip");
  list({good, junk});

  auto view = download("2.4.7");
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().code, "E1006");
  // The actual digest follows this text, so only the beginning is compared.
  EXPECT_TRUE(view.error().detail->starts_with(
      "kernel download failed at download: 下载文件校验失败：期望 sha256 " + good.sha256 + "，实际 "))
      << *view.error().detail;
  const fs::path folder = root_ / "run" / "quorbel" / download_folder_name(::getpid(), "2.4.7");
  // The refused zip is removed, and nothing was unpacked from it.
  EXPECT_FALSE(fs::exists(folder / "easytier-linux-x86_64-v2.4.7.zip"));
  EXPECT_FALSE(fs::exists(folder / "extract"));

  view = download("2.4.8");
  ASSERT_FALSE(view);
  EXPECT_TRUE(view.error().detail->starts_with("kernel download failed at extract: 压缩包无法读取："))
      << *view.error().detail;
}

// A download that fails names its cause: the network's hint only for the network, the disk's
// for the disk, the archive's for its content; a refused name is repeated at most 200 characters.
TEST_F(ReleaseServerTest, FailuresNameTheirCause) {
  std::string deep, component(29, 'p');
  // Each of the 33 levels has 29 letters, one digit and a slash, 31 characters, so the folders
  // alone come to 1023. That breaks the limit of 32 levels and is long enough to show the cut at
  // 200 characters.
  for (int level = 0; level < 33; ++level) deep += component + std::to_string(level % 10) + "/";
  Asset too_deep = publish("v2.5.1", {{deep + "easytier-core", "core"}});
  Asset junk{"v2.5.2", "/junk.zip", "", 9};
  server_->put("/junk.zip", "not a zip");
  list({too_deep, junk, publish("v2.5.3", kOneFolderDeep)});

  auto view = download("2.5.1");
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().code, "E1006");
  EXPECT_EQ(view.error().hint, "发布的压缩包内容不可用：改用其它版本，或手动下载后导入");
  EXPECT_EQ(*view.error().detail, "kernel download failed at extract: 压缩包含不可用的路径：" +
                                      deep.substr(0, 200) + "…（超过 32 层）");

  view = download("2.5.2");
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().hint, "发布的压缩包内容不可用：改用其它版本，或手动下载后导入");

  // The store folder is a file: no network can mend that.
  fs::remove_all(kernels().root());
  // With a plain file where the store folder belongs, no kernel folder can be made below it. The
  // archive itself is good, so the fault shows after the download.
  spit(kernels().root(), "a file");
  view = download("2.5.3");
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().code, "E1006");
  EXPECT_EQ(view.error().message, "内核下载失败");
  EXPECT_EQ(view.error().hint, "临时文件夹或内核目录无法写入：检查磁盘空间和文件夹权限后重试");
  // An io error keeps its own text, without a download stage in front, yet comes under the
  // download code.
  EXPECT_TRUE(view.error().detail->starts_with("io error at ")) << *view.error().detail;
}

// What a hostile origin might pack: each archive holding anything but folders and regular files is
// refused whole, naming the entry, before anything is copied. Nothing reaches the store, and the
// folder the links point at (holding programs that would pass every check) is left as it was.
TEST_F(ReleaseServerTest, ArchivesWithLinksOrSpecialFilesAreRefusedWhole) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  fs::copy_file(testing::standin_core(), outside / "easytier-core");
  fs::copy_file(testing::standin_cli(), outside / "easytier-cli");
  // Taken once before the first download and compared after each case.
  const auto outside_before = snapshot(outside);
  const std::string top = "easytier-linux-x86_64";

  // `make` builds the tree to pack, and `format` decides what the archive can hold. A refusal is
  // the part after the shared beginning, unless it starts with a line feed.
  struct Case {
    const char* tag;
    const char* format;
    // Fills the folder that is packed; answers the names to pack, in order.
    std::function<std::vector<std::string>(const fs::path& dir)> make;
    std::vector<std::string> refusals;  // any one of these details
  } cases[] = {
      {"v3.0.1",
       "zip",
       [&](const fs::path& dir) {
         fs::create_directories(dir / top);
         // The core is a link to a working program outside the archive, so following it would find
         // a valid kernel.
         fs::create_symlink(outside / "easytier-core", dir / top / "easytier-core");
         fs::copy_file(testing::standin_cli(), dir / top / "easytier-cli");
         return std::vector<std::string>{top};
       },
       {top + "/easytier-core 是符号链接"}},
      // Zip keeps no hard links, so this one comes as a tar under the zip's name: refused as no zip.
      {"v3.0.2",
       "ustar",
       [&](const fs::path& dir) {
         fs::create_directories(dir / top);
         // The plain file must be packed first: bsdtar stores the first name as the file and the
         // later one as a hard link to it.
         fs::copy_file(testing::standin_core(), dir / "spare-core");
         fs::create_hard_link(dir / "spare-core", dir / top / "easytier-core");
         fs::copy_file(testing::standin_cli(), dir / top / "easytier-cli");
         return std::vector<std::string>{"spare-core", top};
       },
       {"\n压缩包无法读取：Unrecognized archive format"}},
      // The folder is a link out, and a second entry tries to write through it.
      {"v3.0.3",
       "zip",
       [&](const fs::path& dir) {
         // A folder cannot hold a link and a folder of the same name, so they are made in two
         // trees and joined by a second -C. The link is packed first, so plain unpacking in order
         // would put the second entry into `outside`.
         fs::create_directories(dir / "a");
         fs::create_symlink(outside, dir / "a" / top);
         fs::create_directories(dir / "b" / top);
         spit(dir / "b" / top / "easytier-cli", "written through the link");
         return std::vector<std::string>{"-C", (dir / "a").string(), top,
                                         "-C", (dir / "b").string(), top + "/easytier-cli"};
       },
       {top + " 是符号链接"}},
      {"v3.0.4",
       "ustar",
       [&](const fs::path& dir) {
         fs::create_directories(dir / top);
         fs::copy_file(testing::standin_core(), dir / top / "easytier-core");
         fs::copy_file(testing::standin_cli(), dir / top / "easytier-cli");
         // A named pipe beside two good programs. The archive is a tar, so the expected refusal is
         // about its format.
         EXPECT_EQ(::mkfifo((dir / top / "pipe").c_str(), 0644), 0);
         return std::vector<std::string>{top};
       },
       {"\n压缩包无法读取：Unrecognized archive format"}},
  };
  std::vector<Asset> assets;
  for (const auto& c : cases) {
    const fs::path dir = root_ / "trees" / c.tag;
    fs::create_directories(dir);
    // make(dir) runs before pack does, so the folder is full by then. The digest and size match
    // the archive, which leaves the unpacking as the step that refuses.
    assets.push_back(publish_file(c.tag, pack(std::string(c.tag) + ".zip", c.format, dir, c.make(dir))));
  }
  list(assets);

  for (const auto& c : cases) {
    const std::string version = std::string(c.tag).substr(1);
    SCOPED_TRACE(version);
    auto view = download(version);
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().code, "E1006");
    // A refusal starting with a line feed is a whole text of its own (a tar is refused as no zip).
    const std::string prefix = "kernel download failed at extract: ";
    EXPECT_TRUE(std::ranges::any_of(c.refusals, [&](const std::string& r) {
      // Both forms are compared whole: one loses its line feed, the other gets the common sentence
      // in front.
      return r.starts_with('\n') ? *view.error().detail == prefix + r.substr(1)
                                 : *view.error().detail == prefix + "压缩包只能含普通文件和文件夹，" + r;
    })) << *view.error().detail;
    EXPECT_TRUE(entries(kernels().root()).empty()) << "nothing installed, no staging left";
    EXPECT_EQ(snapshot(outside), outside_before);
    // The download folder is cleared away after the refusal too.
    EXPECT_FALSE(fs::exists(root_ / "run" / "quorbel" / download_folder_name(::getpid(), version)));
  }
}

// A body longer than its release says stops at the declared size, whether its length comes first
// (curl refuses it then) or the body simply runs on until the connection closes; one attempt only,
// since a second would meet the same body. A good archive whose length is not sent still installs.
TEST_F(ReleaseServerTest, ADownloadStopsAtItsDeclaredSize) {
  // 1 << 20 is 1048576, the number in the message; the server is told to send sixteen times as
  // much.
  constexpr std::uint64_t kDeclared = 1 << 20;
  Asset good = publish("v3.1.0", kOneFolderDeep);
  Asset announced{"v3.1.1", "/long-announced.zip", "", kDeclared};
  Asset unannounced{"v3.1.2", "/long-unannounced.zip", "", kDeclared};
  server_->routes(R"({")" + good.url_path + R"(": {"no_length": true},
                     "/long-announced.zip": {"stream_bytes": 16777216},
                     "/long-unannounced.zip": {"stream_bytes": 16777216, "no_length": true}})");
  // The two long assets have no digest, so the size is what ends their download.
  list({good, announced, unannounced});

  for (const Asset* a : {&announced, &unannounced}) {
    SCOPED_TRACE(a->url_path);
    // The log and the maximum start afresh, so the checks below see this asset alone.
    server_->clear_requests();
    tools_.largest_written = 0;
    auto view = download(a->tag.substr(1));
    ASSERT_FALSE(view);
    EXPECT_EQ(*view.error().detail,
              "kernel download failed at download: 下载内容超过发布信息给出的大小 1048576 字节，已中止");
    // The file on disk must not grow past the declared size, even for a moment that a curl run
    // ends in.
    EXPECT_LE(tools_.largest_written, kDeclared);
    int fetches = 0;
    // The comparison adds 1 for each logged request naming this asset; requests for the catalog do
    // not match.
    for (const auto& line : server_->requests()) fetches += line.find(a->url_path) != std::string::npos;
    EXPECT_EQ(fetches, 1);
    EXPECT_FALSE(is_installed(kernels(), a->tag.substr(1)));
  }

  auto view = download("3.1.0");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(slurp(load_installed_kernel(kernels(), "3.1.0")->core_path()), slurp(testing::standin_core()));
}

TEST_F(ReleaseServerTest, VersionMissingFromTheCatalog) {
  list({{"v2.4.5", "/a.zip", "", 1}});
  auto view = download(" 9.9 ");
  ASSERT_FALSE(view);
  // The typed " 9.9 " is looked up and reported as 9.9.0.
  EXPECT_EQ(view.error(), config::ApiError::from_kind(config::ErrorKind::KernelMissing)
                              .with_detail("version 9.9.0 not found in upstream releases catalog"));
  // The start is announced before the catalog is searched, and no later stage follows.
  EXPECT_EQ(event_texts(), std::vector<std::string>{"开始下载"});
  EXPECT_EQ(events.events[0].instance_name, "下载内核 9.9.0");

  // "v2" is no valid version, so it gets the code for that and not the one for a missing kernel.
  view = download("v2");
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().code, "E1002");
}

}  // namespace
}  // namespace qrb::kernel
