/*
 * Checks the parsers that turn release data into `KernelRelease` lists, without any network or
 * files. Small helpers put together listing JSON from tags and assets, and the tests compare which
 * releases survive, in what order and with which fields. Both sources, the JSON listing and the
 * Atom feed, must give releases sorted newest first, but the listing reports malformed input as an
 * error while the feed scan just skips what it cannot use. The last tests cover the web addresses
 * and the check for valid UTF-8.
 */
#include <gtest/gtest.h>

#include "qrb/kernel/catalog.hpp"

namespace qrb::kernel {
namespace {

// The arguments are pasted into the JSON unescaped, so a quote in a tag would break the text.
// `extra` follows the assets array and has to bring its own leading comma.
std::string release_json(std::string tag, std::string assets, std::string extra = "") {
  return R"({"tag_name":")" + tag + R"(","published_at":"2024-05-01T00:00:00Z","html_url":"https://h/)" +
         tag + R"(","prerelease":false,"assets":[)" + assets + "]" + extra + "}";
}
std::string asset_json(std::string name, std::string extra = "") {
  return R"({"name":")" + name + R"(","size":1000,"browser_download_url":"https://d/)" + name + "\"" + extra +
         "}";
}
std::string linux_asset(std::string tag) { return asset_json("easytier-linux-x86_64-" + tag + ".zip"); }

std::vector<std::string> versions(const std::vector<KernelRelease>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.version);
  return out;
}

TEST(ReleaseListing, SortsNewestFirstAndKeepsOnlyUsableReleases) {
  // Versions compare as numbers, so 2.10.0 comes before 2.4.10 and 2.4.10 before 2.4.5. The tag "
  // vv2.4.10 " loses its blanks but keeps both letters, while its version is 2.4.10. Four releases
  // drop out without making the listing fail: the release candidate, v2.6.0 whose three assets
  // miss the expected name by a missing version part, a capital letter and another system, and
  // v2.7.0 without any assets.
  const std::string text =
      "[" + release_json("v2.4.5", linux_asset("v2.4.5")) + "," +
      release_json("v2.10.0", linux_asset("v2.10.0")) + "," +
      release_json(" vv2.4.10 ", linux_asset("vv2.4.10")) + "," +
      release_json("v2.5.0-rc.1", linux_asset("v2.5.0-rc.1")) + "," +
      release_json("v2.6.0", asset_json("easytier-linux-x86_64.zip") + "," +
                                 asset_json("EasyTier-linux-x86_64-v2.6.0.zip") + "," +
                                 asset_json("easytier-windows-x86_64-v2.6.0.zip")) +
      "," + R"({"tag_name":"v2.7.0","published_at":"x","html_url":"h","prerelease":true})" + "]";
  auto list = parse_github_releases(text);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(versions(*list), (std::vector<std::string>{"2.10.0", "2.4.10", "2.4.5"}));
  EXPECT_EQ((*list)[1].tag, "vv2.4.10");
  const KernelRelease& r = (*list)[2];
  EXPECT_EQ(r.tag, "v2.4.5");
  EXPECT_EQ(r.published_at, "2024-05-01T00:00:00Z");
  EXPECT_EQ(r.asset_name, "easytier-linux-x86_64-v2.4.5.zip");
  EXPECT_EQ(r.asset_size, 1000u);
  EXPECT_EQ(r.download_url, "https://d/easytier-linux-x86_64-v2.4.5.zip");
  EXPECT_EQ(r.html_url, "https://h/v2.4.5");
  EXPECT_FALSE(r.prerelease);
}

TEST(ReleaseListing, FirstMatchingAssetUnknownKeysAndDigest) {
  // Unknown keys are skipped in releases and in assets, whatever they hold. Two assets of v2.4.5
  // fit the name and the first one is taken. Its digest loses the "sha256:" prefix but keeps its
  // capitals, so a later comparison has to ignore case.
  const std::string text =
      "[" +
      release_json(
          "v2.4.5",
          asset_json("easytier-linux-x86_64-v2.4.5.zip", R"(,"digest":"sha256:ABCDEF","x":{"y":[1,null]})") +
              "," + asset_json("easytier-linux-x86_64-v2.4.5-full.zip"),
          R"(,"body":"notes","reactions":{"+1":3})") +
      "," +
      release_json("v2.4.6", asset_json("easytier-linux-x86_64-v2.4.6.zip", R"(,"digest":"sha512:00")")) +
      "," + release_json("v2.4.7", asset_json("easytier-linux-x86_64-v2.4.7.zip", R"(,"digest":null)")) + "]";
  auto list = parse_github_releases(text);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[2].asset_name, "easytier-linux-x86_64-v2.4.5.zip");
  EXPECT_EQ((*list)[2].asset_sha256, "ABCDEF");
  EXPECT_EQ((*list)[1].asset_sha256, "");  // another algorithm cannot be checked
  EXPECT_EQ((*list)[0].asset_sha256, "");
}

TEST(ReleaseListing, ArrayFormIsReadToo) {
  // Here the fields are given by position, in releases and in assets alike. The second release
  // stops after four fields; that is accepted as having no assets, and the release is then dropped
  // for lack of a download, which leaves one.
  auto list = parse_github_releases(
      R"([["v2.4.5","t","https://h",true,[["easytier-linux-x86_64-v2.4.5.zip",7,"https://d/a.zip"]]],)"
      R"(["v2.4.6","t","https://h",false]])");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_TRUE((*list)[0].prerelease);
  EXPECT_EQ((*list)[0].asset_size, 7u);
}

TEST(ReleaseListing, RefusalsNameTheParseStage) {
  // The first refusals concern fields: a null date, a key given twice, a missing flag, a number as
  // tag. Then come asset sizes that do not fit an unsigned 64-bit integer: negative, fractional,
  // and 2^64. The rest have the wrong shape: a sixth position, text after the array, an object,
  // and nothing at all.
  const char* bad[] = {
      R"([{"tag_name":"v1.0.0","published_at":null,"html_url":"h","prerelease":false}])",
      R"([{"tag_name":"v1.0.0","tag_name":"v1.0.1","published_at":"p","html_url":"h","prerelease":false}])",
      R"([{"tag_name":"v1.0.0","published_at":"p","html_url":"h"}])",
      R"([{"tag_name":1,"published_at":"p","html_url":"h","prerelease":false}])",
      R"([{"tag_name":"v","published_at":"p","html_url":"h","prerelease":false,"assets":[{"name":"n","size":-1,"browser_download_url":"u"}]}])",
      R"([{"tag_name":"v","published_at":"p","html_url":"h","prerelease":false,"assets":[{"name":"n","size":1.5,"browser_download_url":"u"}]}])",
      R"([{"tag_name":"v","published_at":"p","html_url":"h","prerelease":false,"assets":[{"name":"n","size":18446744073709551616,"browser_download_url":"u"}]}])",
      R"([["v1.0.0","p","h",false,[],"extra"]])",
      R"([] [])",
      R"({"message":"API rate limit exceeded"})",
      "",
  };
  for (const char* text : bad) {
    auto r = parse_github_releases(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind(), KernelError::Kind::Download);
    EXPECT_EQ(r.error().first(), "parse-catalog");
    EXPECT_TRUE(r.error().text().starts_with("GitHub releases JSON 解析失败: ")) << r.error().text();
  }
  EXPECT_TRUE(parse_github_releases(" [] \n"));
  // 2^64 - 1 is the largest size that fits, one less than the value refused above.
  EXPECT_TRUE(parse_github_releases(
      R"([{"tag_name":"v","published_at":"p","html_url":"h","prerelease":false,"assets":[{"name":"n","size":18446744073709551615,"browser_download_url":"u"}]}])"));
}

TEST(ReleaseFeed, ScansEntriesWithItsQuirks) {
  const ReleaseOrigins origins{"https://api.test", "https://web.test"};
  // Of the six entries two come out. A link without href, an empty tag, a release candidate and an
  // entry without its closing tag are passed over. A missing title would not matter by itself: the
  // title of v2.10.0 has an attribute and is not found, so that release is kept but counts as
  // stable in spite of "Pre".
  const std::string feed = R"(<?xml version="1.0"?><feed><title>Release notes</title>
<entry><id>1</id><updated>2024-06-01T00:00:00Z</updated>
  <link rel="alternate" type="text/html" href="https://github.com/EasyTier/EasyTier/releases/tag/v2.4.5"/>
  <title>v2.4.5 Pre-release</title></entry>
<entry><link rel="alternate" href="https://github.com/EasyTier/EasyTier/releases/tag/v2.10.0"/>
  <title type="html">v2.10.0 Pre</title></entry>
<entry><link rel="alternate"/><title>no href</title></entry>
<entry><link href="https://x/releases/tag/"/><title>empty tag</title></entry>
<entry><link href="https://x/releases/tag/v3.0.0-rc.1"/></entry>
<entry><link href="https://x/releases/tag/v9.9.9"/><title>unterminated</title>)";
  auto list = parse_atom_feed(feed, origins);
  ASSERT_EQ(versions(list), (std::vector<std::string>{"2.10.0", "2.4.5"}));
  const KernelRelease& newest = list[0];
  EXPECT_EQ(newest.tag, "v2.10.0");
  EXPECT_FALSE(newest.prerelease) << "a title with attributes is not found";
  EXPECT_EQ(newest.published_at, "");
  const KernelRelease& pre = list[1];
  EXPECT_TRUE(pre.prerelease);
  EXPECT_EQ(pre.published_at, "2024-06-01T00:00:00Z");
  EXPECT_EQ(pre.asset_size, 0u);
  EXPECT_EQ(pre.asset_name, "easytier-linux-x86_64-v2.4.5.zip");
  // The feed's links lead to another host; only the tag is taken from them, and the addresses are
  // built from the web origin. The asset name is made from the tag as well, and the size stays 0
  // because the feed gives none.
  EXPECT_EQ(pre.download_url,
            "https://web.test/EasyTier/EasyTier/releases/download/v2.4.5/easytier-linux-x86_64-v2.4.5.zip");
  EXPECT_EQ(pre.html_url, "https://web.test/EasyTier/EasyTier/releases/tag/v2.4.5");
  EXPECT_TRUE(parse_atom_feed("<html>not a feed</html>", origins).empty());
}

TEST(ReleaseFeed, TagText) {
  EXPECT_EQ(xml_tag_text("<a><title> x y </title></a>", "title"), "x y");
  EXPECT_EQ(xml_tag_text("<title type=\"t\">x</title>", "title"), std::nullopt);
  EXPECT_EQ(xml_tag_text("<title>x", "title"), std::nullopt);
  // The search for the closing tag begins after the opening one, so a stray closing tag in front
  // does no harm.
  EXPECT_EQ(xml_tag_text("</title><title>x</title>", "title"), "x");
}

TEST(ReleaseOriginsTest, SettingsWithPublicDefaults) {
  auto env = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "QUORBEL_RELEASE_API_ORIGIN") return "https://127.0.0.1:4443/";
    // A setting of nothing but blanks counts as not set and gives the public default. The slash at
    // the end of the API setting is dropped, or the joined address would have two.
    if (std::string_view(name) == "QUORBEL_RELEASE_WEB_ORIGIN") return "  ";
    return std::nullopt;
  };
  ReleaseOrigins o = release_origins(env);
  EXPECT_EQ(o.releases_api_url(), "https://127.0.0.1:4443/repos/EasyTier/EasyTier/releases?per_page=30");
  EXPECT_EQ(o.releases_feed_url(), "https://github.com/EasyTier/EasyTier/releases.atom");
  EXPECT_EQ(release_origins([](const char*) { return std::optional<std::string>(); }).api,
            "https://api.github.com");
}

TEST(Utf8Check, NamesWhereItBreaks) {
  EXPECT_EQ(utf8_error("ok 中文"), std::nullopt);
  // The index is where the broken character starts, and the length is how many of its bytes were
  // still acceptable, at least one. "\xe4\xb8" begins a three-byte character: cut off by the end
  // of the text it is incomplete, followed by "x" it is invalid with length 2. "\xc0" can start no
  // character, so its length is 1.
  EXPECT_EQ(utf8_error("ab\xff"), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(utf8_error("a\xe4\xb8"), "incomplete utf-8 byte sequence from index 1");
  EXPECT_EQ(utf8_error("\xe4\xb8x"), "invalid utf-8 sequence of 2 bytes from index 0");
  EXPECT_EQ(utf8_error("\xc0\xaf"), "invalid utf-8 sequence of 1 bytes from index 0");
}

}  // namespace
}  // namespace qrb::kernel
