/*
 * Runs load_global and save_global of ConfigStore on global.qrb.toml in a temporary home and
 * checks both the returned value and the text on disk. A test seeds the file with spit or lets the
 * store write it, calls the store, then compares with slurp where the file matters. Together they
 * fix three promises: an absent file is created with defaults, a partial one is completed in
 * memory only, and a refused save leaves the old text in place.
 */
#include "qrb/config/global_config.hpp"

#include <sys/stat.h>

#include "qrb/config/config_store.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

using testing::TempHome;
using GlobalConfigTest = TempHome;

TEST_F(GlobalConfigTest, FirstLoadCreatesTreeAndWritesDefaultsInOrder) {
  auto cfg = store().load_global();
  ASSERT_TRUE(cfg) << cfg.error();
  EXPECT_EQ(*cfg, GlobalConfig::defaults());
  for (auto dir : {"instances", "kernels", "runtime", "secrets"})
    EXPECT_TRUE(std::filesystem::is_directory(home() / dir)) << dir;
  // Compared byte for byte, so a new field, a changed default or another key order must be
  // repeated here.
  EXPECT_EQ(slurp(home() / "global.qrb.toml"),
            "schema_version = 1\n"
            "default_kernel_version = \"2.6.4\"\n"
            "recommended_kernel_version = \"2.7.1\"\n"
            "channel = \"stable\"\n"
            "kernel_download_enabled = true\n"
            "locale = \"zh-CN\"\n"
            "theme = \"deep-space\"\n"
            "tray_enabled = true\n"
            "auto_start = false\n"
            "resume_on_launch = false\n"
            "log_retain_days = 7\n");
  struct stat st {};
  ASSERT_EQ(::stat(home().c_str(), &st), 0);
  // st_mode also holds the file type, hence the mask. Home and secrets must both be open to the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((home() / "secrets").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(GlobalConfigTest, PartialFileFillsDefaultsAndIsNotRewritten) {
  const std::string text = "log_retain_days = 30\nunknown_key = \"x\"\n";
  spit(home() / "global.qrb.toml", text);
  auto cfg = store().load_global();
  ASSERT_TRUE(cfg) << cfg.error();
  GlobalConfig expected;
  expected.log_retain_days = 30;
  EXPECT_EQ(*cfg, expected);
  EXPECT_EQ(slurp(home() / "global.qrb.toml"), text);
}

TEST_F(GlobalConfigTest, FileContentsTable) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: loads
  };
  // The row with two bad values shows that the schema version is checked before the other fields.
  const Case cases[] = {
      {"", nullptr},
      {"channel = \"prerelease\"\n", nullptr},
      {"log_retain_days = 0\n", "invalid field `log_retain_days`: must be >= 1"},
      {"default_kernel_version = \" \\t \"\n", "invalid field `default_kernel_version`: must not be empty"},
      {"schema_version = 0\nlog_retain_days = 0\n", "schema_version 0 is not supported (expected 1)"},
      {"channel = \"Stable\"\n", "toml parse error at "},
      {"log_retain_days = \"7\"\n", "toml parse error at "},
      {"log_retain_days = -1\n", "toml parse error at "},
      {"locale = \"a\"\nlocale = \"b\"\n", "toml parse error at "},
  };
  for (const auto& c : cases) {
    spit(home() / "global.qrb.toml", c.text);
    auto cfg = store().load_global();
    if (!c.error) {
      EXPECT_TRUE(cfg) << c.text << ": " << cfg.error();
      continue;
    }
    ASSERT_FALSE(cfg) << c.text;
    // rfind with position 0 can match only at the start, so this is a prefix test: a parse error
    // may go on with its position and reason, which the table leaves open.
    EXPECT_EQ(cfg.error().to_string().rfind(c.error, 0), 0u) << c.text << " gave " << cfg.error();
  }
}

TEST_F(GlobalConfigTest, PrereleaseRoundTripsAndFailedSaveKeepsFile) {
  GlobalConfig cfg;
  cfg.channel = KernelChannel::Prerelease;
  // An empty optional is written as no key at all, which the search for the key name below
  // confirms.
  cfg.recommended_kernel_version.reset();
  ASSERT_TRUE(store().save_global(cfg));
  const std::string written = slurp(home() / "global.qrb.toml");
  EXPECT_NE(written.find("channel = \"prerelease\"\n"), std::string::npos);
  EXPECT_EQ(written.find("recommended_kernel_version"), std::string::npos);
  // A missing recommended version reads as the default again.
  auto back = store().load_global();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->recommended_kernel_version, "2.7.1");

  GlobalConfig bad;
  bad.log_retain_days = 0;
  EXPECT_FALSE(store().save_global(bad));
  EXPECT_EQ(slurp(home() / "global.qrb.toml"), written);
}

TEST_F(GlobalConfigTest, UnreadableMetadataIsAnIoErrorNotDefaults) {
  ASSERT_TRUE(store().ensure_layout());
  // A file that cannot be looked at is not "missing": nothing may be written over it.
  spit(home() / "global.qrb.toml", "log_retain_days = 30\n");
  std::filesystem::path blocked = root_ / "blocked";
  std::filesystem::create_directories(blocked / ".quorbel");
  // Blocking the path with a regular file works for root too, whom permission bits would not stop.
  ConfigStore other(blocked / ".quorbel" / "inner" / "x");
  // A path through a regular file gives ENOTDIR, not ENOENT.
  spit(blocked / ".quorbel" / "inner", "file");
  auto r = other.load_global();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), StoreError::Kind::Io);
}

}  // namespace
}  // namespace qrb::config
