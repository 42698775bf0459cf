// The start-up sweep: what an interrupted run left goes, everything else stays.
#include "qrb/config/leftover_sweep.hpp"

#include <algorithm>
#include <set>

#include "qrb/config/instance_config.hpp"
#include "qrb/config/toml_codec.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

namespace fs = std::filesystem;
using LeftoverSweepTest = testing::TempHome;

constexpr const char* kSalt = ".0123456789abcdef.tmp";

TEST_F(LeftoverSweepTest, RemovesTemporariesInterruptedFoldersAndOrphanSecretsOnly) {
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
      // secrets of no instance, the one of an interrupted create among them
      "secrets/gone-id.dpapi",
      "secrets/half.dpapi",
  };
  for (const auto& rel :
       {std::string("servers.qrb.toml") + kSalt, std::string("runtime/ports.json") + kSalt,
        std::string("secrets/live.dpapi") + kSalt, std::string("instances/live/core.toml") + kSalt,
        std::string("kernels/easytier-2.6.4/manifest.json") + kSalt,
        std::string("instances/half/instance.qrb.toml") + kSalt})
    spit(h / rel, "partial");
  fs::create_directories(h / "instances/half/logs");
  fs::create_directories(h / "instances/empty/logs");
  spit(h / "secrets/gone-id.dpapi", "00");
  spit(h / "secrets/half.dpapi", "00");

  // Kept: names that only look alike, folders holding anything else, secrets with something in
  // their instance's place, and every link with what it points to.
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
  // Nothing left to do a second time.
  EXPECT_TRUE(sweep_leftovers(store()).empty());
}

}  // namespace
}  // namespace qrb::config
