#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "qrb/context/app_context.hpp"
#include "qrb/context/embedded_assets.hpp"

namespace qrb::context {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string csp_hash(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, d, sizeof d, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

TEST(EmbeddedAssets, HoldsEveryBuiltFileByteForByte) {
  ASSERT_GE(sodium_init(), 0);
  auto t = embedded_assets();
  std::set<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(QRB_UI_DIST)) {
    if (!e.is_regular_file()) continue;
    auto key = "/" + fs::relative(e.path(), QRB_UI_DIST).generic_string();
    on_disk.insert(key);
    auto got = t.get(key);
    ASSERT_TRUE(got) << key;
    EXPECT_EQ(*got, read_all(e.path())) << key;
  }
  EXPECT_EQ(on_disk.size(), t.files.size());
  auto index = t.get("/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<div id=\"root\">"), std::string::npos);
  // Only files are keys: no folder, no path without its leading slash.
  EXPECT_FALSE(t.get("/assets/"));
  EXPECT_FALSE(t.get("/assets"));
  EXPECT_FALSE(t.get("index.html"));
  EXPECT_FALSE(t.get(""));
}

TEST(EmbeddedAssets, EveryScriptAndOnlyScriptsHaveTheirHash) {
  auto t = embedded_assets();
  std::multiset<std::string> expected;
  for (const auto& f : t.files) {
    std::string path(f.path);
    if (path.ends_with(".js")) expected.insert(csp_hash(*t.get(path)));
  }
  ASSERT_FALSE(expected.empty());
  std::multiset<std::string> listed(t.script_hashes.begin(), t.script_hashes.end());
  EXPECT_EQ(listed, expected);
  for (const auto& h : t.script_hashes) {
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("'"));
    EXPECT_EQ(h.size(), 8u + 44u + 1u);
  }
  ASSERT_EQ(t.page_hashes.size(), 1u);
  EXPECT_EQ(t.page_hashes[0].path, "/index.html");
  EXPECT_TRUE(t.page_hashes[0].sources.empty());
}

TEST(EmbeddedAssets, DamagedStreamReadsAsMissing) {
  auto t = embedded_assets();
  const auto& e = t.files.front();
  std::string broken(reinterpret_cast<const char*>(e.data), e.size);
  broken[broken.size() / 2] ^= 0x5a;
  broken.resize(broken.size() - 1);
  EXPECT_FALSE(brotli_expand(reinterpret_cast<const unsigned char*>(broken.data()), broken.size()));
  EXPECT_FALSE(brotli_expand(nullptr, 0));
}

TEST(AppContext, FixedIdentityWindowAndPolicy) {
  auto ctx = build_context(embedded_assets());
  EXPECT_EQ(ctx.product_name, "Quorbel");
  EXPECT_EQ(ctx.version, "2.1.0");
  EXPECT_EQ(ctx.identifier, "dev.quorbel.desktop");
  EXPECT_EQ(ctx.package.version, (SemVer{2, 1, 0, ""}));
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.main_window();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Quorbel");
  EXPECT_EQ(w.start_url, "qrbapp://localhost/index.html");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1360, 880));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(960, 620));
  EXPECT_TRUE(w.centered);
  EXPECT_EQ(ctx.csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src qrbapp: qrbapp://localhost");
  auto served = served_policy(ctx, "/index.html");
  for (auto h : ctx.assets.script_hashes) EXPECT_NE(served.find(std::string(h)), std::string::npos);
  ASSERT_EQ(ctx.updater.endpoints.size(), 2u);
  EXPECT_TRUE(ctx.updater.endpoints[0].ends_with("quorbel/releases/latest/download/latest.json"));
  EXPECT_TRUE(ctx.updater.endpoints[1].ends_with("quorbel/raw/master/latest.json"));
  for (const auto& e : ctx.updater.endpoints) EXPECT_TRUE(e.starts_with("https://"));
  EXPECT_EQ(ctx.updater.pubkey.size(), 152u);
  EXPECT_TRUE(ctx.plugin_settings_json.starts_with("{\"updater\":{\"endpoints\":["));
}

TEST(SemVer, ParsesAndOrders) {
  SemVer a, b;
  EXPECT_TRUE(parse_semver("2.1.0", a));
  EXPECT_TRUE(parse_semver("2.10.0", b));
  EXPECT_LT(compare_semver(a, b), 0);
  EXPECT_TRUE(parse_semver("2.1.0-rc.1", b));
  EXPECT_GT(compare_semver(a, b), 0);
  for (const char* bad : {"", "2", "2.1", "2.1.x", "02.1.0", "2.1.0-", "2..0", "-1.0.0", "2.1.0.1"})
    EXPECT_FALSE(parse_semver(bad, a)) << bad;
}

}  // namespace
}  // namespace qrb::context
