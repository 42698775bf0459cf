// The diagnostics package end to end: its files, the read-me's bytes, the manifest, and no
// secret anywhere in it, kernel logs included.
#include "qrb/ipc/diagnostics.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "backend_fixture.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/kernel/transfer_runner.hpp"
#include "qrb/testing/clocks.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, with no error, so the checks that expect
// certain text also prove the file is there.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A trailing newline adds no empty entry, so the size of the result is the number of records
// whether or not the text ends in one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

constexpr const char* kSecret = "team-secret-42";
constexpr const char* kPrivateKey = "cHIucdV9II8nJRgub7YcfWebSP9uLDU=";

class Diagnostics : public testing::BackendTest {
 protected:
  // runtime_ keeps only a pointer, so the clock is a member of the fixture and not a local;
  // members are built before this body runs.
  Diagnostics() { runtime_.clock = &clock_; }

  // Failures are recorded with EXPECT, since ASSERT cannot be used in a function that returns a
  // value. A failed creation returns an empty id, so callers have to check HasFailure() before
  // they build paths from it.
  std::string create(const std::string& name, bool start) {
    CreateInstanceInput in;
    in.name = name;
    in.secret = kSecret;
    in.kind = config::InstanceKind::Relay;
    config::ListenersSection l;
    l.tcp = l.udp = testing::listener_port();
    in.listeners = l;
    config::AdvancedFlags a;
    a.local_private_key = kPrivateKey;
    in.advanced = a;
    auto v = create_instance(*backend_, in);
    EXPECT_TRUE(v) << v.error();
    if (!v) return {};
    // A failed start still returns the id; only the recorded failure tells the caller about it.
    if (start) {
      auto started = start_instance(*backend_, v->id);
      EXPECT_TRUE(started) << started.error();
    }
    return v->id;
  }

  // Unpacks the archive and answers its files (relative to the package folder), sorted.
  std::vector<std::string> unpack(const std::string& archive, const fs::path& into) {
    fs::create_directories(into);
    kernel::SystemTransferRunner runner;
    // The archive goes through the real bsdtar, which recognises the zip format by itself, so an
    // archive that other tools could not open fails here.
    auto run =
        runner.run({"bsdtar", {"-x", "-f", archive, "-C", into.string()}, {}}, std::chrono::seconds(30));
    EXPECT_TRUE(run && run->exit_code == 0);
    std::vector<std::string> files;
    // Only regular files count, so the folders in the package never show up in the list. Directory
    // iteration has no fixed order, hence the sort.
    for (auto& e : fs::recursive_directory_iterator(into))
      if (e.is_regular_file()) files.push_back(fs::relative(e.path(), into).string());
    std::sort(files.begin(), files.end());
    return files;
  }

  // The start value ends up in the package name, which the tests below spell out as
  // quorbel-diag-1767000000000. Changing it means changing those literals too.
  testkit::ManualClock clock_{1'767'000'000'000, true};
};

TEST_F(Diagnostics, ThePackageHoldsEveryFileAndNoSecret) {
  const auto a = create("alpha", true);
  const auto b = create("beta", false);
  const auto c = create("gamma", false);
  // Stops here if a creation or the start failed, because the ids are used as folder and file
  // names from now on.
  ASSERT_FALSE(HasFailure());
  // beta ran once before (its log is all that is left of it); gamma never ran.
  const fs::path beta_logs = config::ConfigStore(home_).instance_logs_dir(b);
  fs::create_directories(beta_logs);
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the export reads them. The same holds for the application logs below.
  std::ofstream(beta_logs / "core-20261230-101010.log") << "network_secret: " << kSecret << "\nbye\n";
  // Two application logs: the one written last counts, whatever its name says.
  fs::create_directories(home_ / "logs");
  std::ofstream(home_ / "logs" / "app-2099-01-01.log") << "old log\n";
  std::ofstream(home_ / "logs" / "app-2000-01-01.log") << "line one\nasked with " << kSecret << "\n";
  // The times are in seconds, and 1'000'000'000 falls in 2001. The file named 2099 thus becomes
  // the older one, while the file named 2000 keeps the time it was just written, so picking by
  // name and picking by time give different answers.
  utimbuf old_time{1'000'000'000, 1'000'000'000};
  ::utime((home_ / "logs" / "app-2099-01-01.log").c_str(), &old_time);

  const std::string name = "quorbel-diag-" + std::to_string(clock_.now_ms());
  auto r = export_diagnostics(*backend_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->files, 15u);  // ten records, the event stream, two kernel logs, app.log, README.txt
  EXPECT_GT(r->bytes, 0u);
  const fs::path archive = r->path;
  EXPECT_EQ(archive.parent_path(), home_ / "diagnostics");
  EXPECT_EQ(archive.filename(), name + ".zip");
  EXPECT_FALSE(fs::exists(home_ / "diagnostics" / name));  // only the archive stays

  const fs::path out = root_ / "unpacked";
  const auto files = unpack(r->path, out);
  const std::string pkg = name + "/";
  // Kernel logs are named after the instance id. There is no entry for gamma, which has no log.
  std::vector<std::string> want = {
      "README.txt",    "acl.json",     "app.log",        "instances.json",     "kernels.json",
      "manifest.json", "members.json", "networks.json",  "servers.json",       "services.json",
      "settings.json", "system.json",  "timeline.jsonl", "logs/" + a + ".log", "logs/" + b + ".log"};
  // Everything sits under one top folder with the archive's name. The ids are not known
  // beforehand, so the order can only be settled by sorting after the prefix is added.
  for (auto& w : want) w = pkg + w;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(files, want);
  (void)c;

  const fs::path root = out / pkg;
  EXPECT_EQ(slurp(root / "README.txt"), kDiagnosticsReadme);
  // The comparison above would still hold if the constant were edited; the size pins it, so a
  // read-me of another length needs a new number here.
  EXPECT_EQ(slurp(root / "README.txt").size(), 374u);
  // The source ended in a newline and the copy does not, and the secret is masked although no key
  // name stands before it.
  EXPECT_EQ(slurp(root / "app.log"), std::string("line one\nasked with ***"));

  auto manifest = config::parse_json(slurp(root / "manifest.json"));
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->at("instances"), 3);
  EXPECT_EQ(manifest->at("app"), "Quorbel");
  // The prefix "quorbel-diag-" is 13 characters long, so substr(13) leaves just the digits: the
  // manifest has to carry the same time as the package name.
  EXPECT_EQ(std::to_string(manifest->at("generated_at_ms").get<std::uint64_t>()), name.substr(13));
  const std::string m = slurp(root / "manifest.json");
  // Checked on the raw text, because parsing would lose the indentation and the order in which the
  // members were written.
  EXPECT_TRUE(m.starts_with("{\n  \"acl_rules\": 0,"));
  EXPECT_LT(m.find("\"services\""), m.find("\"version\""));

  const auto timeline = lines_of(slurp(root / "timeline.jsonl"));
  ASSERT_FALSE(timeline.empty());
  ASSERT_EQ(timeline.size(), 4u);  // three creations and one start, newest first
  EXPECT_NE(timeline.front().find("\"gamma\""), std::string::npos);
  EXPECT_NE(timeline.back().find("\"alpha\""), std::string::npos);
  // The start of alpha names alpha as well, so the text, which means "new instance", is what shows
  // that the oldest entry is the creation.
  EXPECT_NE(timeline.back().find("新建实例"), std::string::npos);

  // The kernel printed its configuration, secret and key included; the copy masks both.
  const std::string log = slurp(root / "logs" / (a + ".log"));
  EXPECT_NE(log.find("Starting easytier from config file"), std::string::npos);
  // Only the value is replaced. The key name stays, so a reader can still see that the setting was
  // present.
  EXPECT_NE(log.find("network_secret = \"***\""), std::string::npos);
  EXPECT_NE(log.find("local_private_key = \"***\""), std::string::npos);
  // Searches the unpacked files, since compressed data in the archive would not show the text even
  // if it were there.
  for (const auto& f : files) {
    const std::string text = slurp(out / f);
    EXPECT_EQ(text.find(kSecret), std::string::npos) << f;
    EXPECT_EQ(text.find(kPrivateKey), std::string::npos) << f;
  }
  // The kernel really logged them, so the test above looked where they would be.
  std::string raw;
  for (auto& e : fs::recursive_directory_iterator(home_ / "instances" / a / "logs")) raw += slurp(e.path());
  EXPECT_NE(raw.find(kSecret), std::string::npos);

  // A second export in the same millisecond gets a package of its own.
  auto again = export_diagnostics(*backend_);
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(again->path, r->path);
  EXPECT_TRUE(fs::exists(r->path));
  EXPECT_EQ(diagnostics_dir(*backend_), (home_ / "diagnostics").string());
}

// Two rules are at work: the value of a known key is masked whatever it is, and a listed secret is
// masked wherever it appears. Only hunter2 is listed, so the rows with other values rest on the
// key alone, and the "peer said" row on the list alone.
TEST(MaskSecrets, KeyedValuesAndKnownSecrets) {
  const std::vector<std::string> secrets = {"hunter2"};
  struct Case {
    const char* line;
    const char* want;
  };
  // Masked values come out in double quotes even when the input used single ones. A value whose
  // closing quote is missing is masked to the end of the line and gets a closing quote.
  const Case cases[] = {
      {R"(network_secret = "hunter2")", R"(network_secret = "***")"},
      {R"(local_private_key = 'abc=')", R"(local_private_key = "***")"},
      {R"({"network_secret":"x","name":"n"})", R"({"network_secret":"***","name":"n"})"},
      {"peer said hunter2 twice: hunter2", "peer said *** twice: ***"},
      {"nothing to hide", "nothing to hide"},
      // Escaped quotes inside the value do not end it early.
      {R"(network_secret = "a\"\n[flags] b = c")", R"(network_secret = "***")"},
      {R"({"network_secret":"p\"q","name":"n"})", R"({"network_secret":"***","name":"n"})"},
      {R"(network_secret = "cut off \" here)", R"(network_secret = "***")"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.line, secrets), c.want) << c.line;
}

// Stands in for the archiver and reports a run that took place but ended with exit code 1, not an
// error of the runner itself, so the export has to look at the outcome of the run.
struct FailingTar final : kernel::TransferRunner {
  Result<kernel::ToolRun, std::string> run(const kernel::ToolCommand& cmd, std::chrono::milliseconds,
                                           const kernel::ChunkSink&, const kernel::OutputSink&) override {
    args = cmd.args;
    // What the folder the archiver is pointed at is while it runs.
    std::error_code ec;
    // Position 5 is the folder after -C. The error code overload leaves an empty path, instead of
    // throwing, if that argument is no link.
    if (args.size() > 5) folder_seen = fs::read_symlink(args[5], ec);
    return kernel::ToolRun{1, false, "", "bsdtar: cannot write\n"};
  }
  std::vector<std::string> args;
  fs::path folder_seen;
};

TEST_F(Diagnostics, AFailingArchiverLeavesThePackageFolder) {
  // The test keeps its own shared pointer so that it can read the recorded arguments after the
  // export has returned.
  auto tar = std::make_shared<FailingTar>();
  backend_->lock()->system.transfers = tar;
  auto r = export_diagnostics(*backend_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "B1900");
  // The detail is the archiver's error output after a fixed text, with its trailing newline
  // removed.
  EXPECT_EQ(r.error().detail, "压缩诊断包失败：bsdtar: cannot write");
  // After a success only the archive stays; after a failure the folder does, so the collected
  // files are not lost.
  const fs::path folder = home_ / "diagnostics" / "quorbel-diag-1767000000000";
  EXPECT_TRUE(fs::exists(folder / "README.txt"));
  // The archiver reaches the diagnostics folder through the descriptor held on it.
  ASSERT_EQ(tar->args.size(), 7u);
  const std::string held = tar->args[5];
  // rfind with position 0 is a prefix test. The descriptor number after it can differ from run to
  // run, so it is not compared.
  EXPECT_EQ(held.rfind("/proc/" + std::to_string(::getpid()) + "/fd/", 0), 0u) << held;
  // With -a the .zip suffix selects the format. The folder is given as a bare name relative to -C,
  // which keeps absolute paths out of the archive.
  EXPECT_EQ(tar->args, (std::vector<std::string>{"-a", "-c", "-f", held + "/quorbel-diag-1767000000000.zip",
                                                 "-C", held, "quorbel-diag-1767000000000"}));
  EXPECT_EQ(tar->folder_seen, home_ / "diagnostics");
}

TEST_F(Diagnostics, NeverWritesOrRemovesThroughALinkedFolder) {
  // The diagnostics folder and the application's log folder both links to somebody's folder.
  const fs::path outside = root_ / "outside";
  // This is the very name the export would pick at the fixed clock time, so writing or cleaning up
  // through the link would hit keep.txt.
  fs::create_directories(outside / "quorbel-diag-1767000000000");
  { std::ofstream(outside / "quorbel-diag-1767000000000/keep.txt") << "theirs"; }
  { std::ofstream(outside / "app-2026-12-31.log") << "their " << kSecret; }
  fs::create_directory_symlink(outside, home_ / "diagnostics");
  fs::create_directory_symlink(outside, home_ / "logs");
  auto r = export_diagnostics(*backend_);
  ASSERT_FALSE(r);
  // Error 40 is ELOOP on Linux. The export gives up at the folder itself, before it collects
  // anything.
  EXPECT_EQ(r.error().detail, "创建诊断目录失败：Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(slurp(outside / "quorbel-diag-1767000000000/keep.txt"), "theirs");
  // The two entries are the folder and the log made above; a third would have been written through
  // the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
  // Asked directly, because the export has already stopped at the other link. The folder behind
  // this one does hold an application log, yet none is returned.
  EXPECT_FALSE(newest_app_log(home_ / "logs"));
}

}  // namespace
}  // namespace qrb::ipc
