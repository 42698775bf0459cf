// The start-up sweep: what an interrupted run left goes, everything else stays.
#include "qrb/config/leftover_sweep.hpp"

#include <algorithm>
#include <fstream>
#include <set>

#include "qrb/config/instance_config.hpp"
#include "qrb/config/toml_codec.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

namespace fs = std::filesystem;
using LeftoverSweepTest = testing::TempHome;

constexpr const char* kSalt = ".0123456789abcdef.tmp";

TEST_F(LeftoverSweepTest, RemovesTemporariesAndInterruptedCreatesWithTheirSecretsOnly) {
  ASSERT_TRUE(store().ensure_layout());
  InstanceConfig live = InstanceConfig::create("live");
  live.id = "live";
  live.network = {"lan", "dpapi:live", "10.0.0.2", false};
  ASSERT_TRUE(store().save_instance(live));
  const fs::path h = home();
  const fs::path outside = root_ / "outside";
  spit(outside / "x.dpapi", "theirs");
  spit(outside / "a.jpg", "JPEG");

  const std::set<std::string> gone = {
      // the atomic writer's own temporaries, wherever it writes
      std::string("servers.qrb.toml") + kSalt,
      std::string("runtime/ports.json") + kSalt,
      std::string("secrets/live.dpapi") + kSalt,
      std::string("instances/live/core.toml") + kSalt,
      std::string("kernels/easytier-2.6.4/manifest.json") + kSalt,
      // a create that never finished: only a temporary profile, or nothing, beside empty logs
      std::string("instances/half/instance.qrb.toml") + kSalt,
      "instances/half",
      "instances/empty",
      // the secrets of those interrupted creates
      "secrets/half.dpapi",
      "secrets/empty.dpapi",
  };
  for (const auto& rel :
       {std::string("servers.qrb.toml") + kSalt, std::string("runtime/ports.json") + kSalt,
        std::string("secrets/live.dpapi") + kSalt, std::string("instances/live/core.toml") + kSalt,
        std::string("kernels/easytier-2.6.4/manifest.json") + kSalt,
        std::string("instances/half/instance.qrb.toml") + kSalt})
    spit(h / rel, "partial");
  fs::create_directories(h / "instances/half/logs");
  fs::create_directories(h / "instances/empty/logs");
  spit(h / "secrets/half.dpapi", "00");
  spit(h / "secrets/empty.dpapi", "00");

  // Kept: names that only look alike, folders holding anything else (an empty folder the user
  // made too), secrets with something or nothing in their instance's place (nothing proves no
  // instance: a disk not mounted, a folder moved aside), and every link with what it points to.
  spit(h / "secrets/gone-id.dpapi", "00");
  fs::create_directories(h / "instances/users-empty");
  spit(h / "secrets/users-empty.dpapi", "00");
  spit(h / "servers.qrb.tmp", "not ours");
  spit(h / "notes.0123456789ABCDEF.tmp", "not ours");
  spit(h / "notes.0123456789abcde.tmp", "not ours");
  spit(h / "secrets/live.dpapi", "00");
  spit(h / "secrets/notes.txt", "x");
  spit(h / "instances/logs-only/logs/core-1.log", "a log");
  spit(h / "instances/other/readme", "x");
  fs::create_directories(h / "instances/tmp-in-logs/logs");
  spit(h / (std::string("instances/tmp-in-logs/logs/core.log") + kSalt), "x");
  fs::create_directory_symlink(outside, h / "instances/linked");
  spit(h / "secrets/linked.dpapi", "00");
  fs::create_symlink(outside / "x.dpapi", h / "secrets/link-orphan.dpapi");
  fs::create_symlink(outside / "a.jpg", h / (std::string("linked.toml") + kSalt));
  fs::create_directories(h / "instances/link-tmp");
  fs::create_symlink(outside / "a.jpg",
                     h / "instances/link-tmp" / (std::string("instance.qrb.toml") + kSalt));

  auto before = snapshot(h);
  const auto outside_before = snapshot(outside);
  ::testing::internal::CaptureStderr();
  const auto removed = sweep_leftovers(store());
  const std::string said = ::testing::internal::GetCapturedStderr();

  std::set<std::string> removed_rel;
  for (const auto& p : removed) {
    removed_rel.insert(p.lexically_relative(h).string());
    EXPECT_NE(said.find(p.string()), std::string::npos) << "each removal is logged: " << p;
  }
  EXPECT_EQ(removed_rel, gone);
  // Whatever was not named above is still there, unchanged.
  for (auto it = before.begin(); it != before.end();) {
    const bool under_gone = std::any_of(gone.begin(), gone.end(), [&](const std::string& g) {
      return it->first == g || it->first.starts_with(g + "/");
    });
    it = under_gone ? before.erase(it) : std::next(it);
  }
  EXPECT_EQ(snapshot(h), before);
  EXPECT_EQ(snapshot(outside), outside_before);
  EXPECT_TRUE(store().load_instance("live"));
  EXPECT_NE(said.find((h / "secrets/gone-id.dpapi").string()), std::string::npos)
      << "a kept lone secret is told";
  // Nothing left to do a second time.
  EXPECT_TRUE(sweep_leftovers(store()).empty());
}

// Without a real instances folder nothing can be told apart from a leftover: every secret, every
// temporary file stays, and one line says why.
TEST_F(LeftoverSweepTest, WithoutARealInstancesFolderNothingIsRemoved) {
  const fs::path h = home();
  const fs::path empty_mount = root_ / "not-mounted";
  struct Case {
    const char* name;
    void (*make)(const fs::path& instances, const fs::path& elsewhere);
  };
  const Case cases[] = {
      {"a link to an empty folder",
       [](const fs::path& i, const fs::path& e) {
         fs::create_directories(e);
         fs::create_directory_symlink(e, i);
       }},
      {"moved aside", [](const fs::path&, const fs::path&) {}},
      {"a file", [](const fs::path& i, const fs::path&) { std::ofstream(i) << "x"; }},
  };
  for (const auto& c : cases) {
    fs::remove_all(h);
    for (const char* id : {"a", "b", "c"}) spit(h / "secrets" / (std::string(id) + ".dpapi"), "00");
    spit(h / (std::string("servers.qrb.toml") + kSalt), "partial");
    c.make(store().instances_dir(), empty_mount);
    const auto before = snapshot(h);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(sweep_leftovers(store()).empty()) << c.name;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(snapshot(h), before) << c.name;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
    EXPECT_NE(said.find(store().instances_dir().string()), std::string::npos) << c.name;
    fs::remove_all(empty_mount);
  }
  // Put back (or made again empty by the next start): the secrets stay, only told about.
  fs::remove(store().instances_dir());
  ASSERT_TRUE(store().ensure_layout());
  EXPECT_EQ(sweep_leftovers(store()), std::vector<fs::path>{h / (std::string("servers.qrb.toml") + kSalt)});
  for (const char* id : {"a", "b", "c"})
    EXPECT_TRUE(fs::exists(h / "secrets" / (std::string(id) + ".dpapi")));
}

}  // namespace
}  // namespace qrb::config
