/*
 * Checks how a kernel's manifest.json is written, parsed, read from a folder and replaced. The
 * tests go from the exact text of a fresh import, through escaping and defaults, to the refusals
 * with their line and column, and then to faults of the file itself. Parsing text reports a plain
 * message, while reading a folder turns faults into kernel errors of different kinds. Writing and
 * reading have to agree: what is written must read back as an equal manifest.
 */
#include "qrb/kernel/manifest.hpp"

#include <sys/stat.h>

#include <regex>

#include "kernel_fixture.hpp"
#include "qrb/kernel/kernel_store.hpp"

namespace qrb::kernel {
namespace {

using testing::KernelHome;
using ManifestTest = KernelHome;

const std::string kMinimal = R"({"version":"2.6","channel":"stable","os":"linux","arch":"x86_64",
"origin":"downloaded","sha256":{"core":"AA","cli":"bb"},"installed_at":"2024-01-02T03:04:05Z"})";

TEST_F(ManifestTest, FreshLocalImportWritesTheFileInOrder) {
  InstalledKernel k = import("2.6.4");
  std::string text = slurp(k.dir / "manifest.json");
  // The fixture's first kit, number 0, is what the manifest names as its source.
  std::string kit = (root_ / "kits" / "kit-2.6.4-0" / "easytier-core").string();
  // The whole text is compared, so a change in member order, indentation or a newline at the end
  // fails the test. The empty capabilities list is written as [], while empty companions leave no
  // member at all.
  std::string want =
      "{\n"
      "  \"version\": \"2.6.4\",\n"
      "  \"channel\": \"stable\",\n"
      "  \"os\": \"linux\",\n"
      "  \"arch\": \"x86_64\",\n"
      "  \"origin\": \"local\",\n"
      "  \"source\": \"local:" +
      kit +
      "\",\n"
      "  \"sha256\": {\n"
      "    \"core\": \"" +
      k.manifest.sha256.core +
      "\",\n"
      "    \"cli\": \"" +
      k.manifest.sha256.cli +
      "\"\n"
      "  },\n"
      "  \"installed_at\": \"" +
      k.manifest.installed_at +
      "\",\n"
      "  \"modified\": false,\n"
      "  \"license\": \"LGPL-3.0\",\n"
      "  \"capabilities\": [],\n"
      "  \"limits\": [\n"
      "    \"local-import\",\n"
      "    \"no-checksum-vs-upstream\"\n"
      "  ]\n"
      "}";
  EXPECT_EQ(text, want);
  // The expected text borrows the time and digests from the result itself, so their form is
  // checked here separately.
  EXPECT_TRUE(std::regex_match(k.manifest.installed_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_TRUE(std::regex_match(k.manifest.sha256.core, std::regex("[0-9a-f]{64}")));
}

TEST_F(ManifestTest, EscapesAndCompanionsInTheText) {
  KernelManifest m = new_manifest("2.6.4", KernelChannel::Prerelease, KernelOrigin::Local, {"a", "b"}, "t");
  // The backslash, the quotes and the line feed need escaping; the Chinese characters stay as they
  // are.
  m.source = "local:C:\\kits\\核心\"x\"\n";
  m.companions = {"libx.so"};
  std::string text = manifest_text(m);
  // In a raw string the backslash pairs are the very characters that stand in the file, not C++
  // escapes.
  EXPECT_NE(text.find(R"("source": "local:C:\\kits\\核心\"x\"\n",)"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"companions\": [\n    \"libx.so\"\n  ],\n"), std::string::npos) << text;
  auto back = parse_manifest_text(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, m);
}

TEST_F(ManifestTest, MinimalFileReadsWithDefaults) {
  // Blanks and line feeds around the object are accepted, while a second value after it is refused
  // in the next test.
  auto m = parse_manifest_text("\n " + kMinimal + " \n\n");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "2.6.0");
  EXPECT_EQ(m->origin, KernelOrigin::Downloaded);
  EXPECT_EQ(m->license, "LGPL-3.0");
  EXPECT_FALSE(m->modified);
  EXPECT_FALSE(m->source);
  EXPECT_TRUE(m->companions.empty() && m->capabilities.empty() && m->limits.empty());
  EXPECT_EQ(m->sha256, (FileDigests{"AA", "bb"}));
  // Dropping the opening brace of kMinimal lets another member be put in front. A null source
  // reads the same as a missing one.
  auto with_null = parse_manifest_text(R"({"source":null,)" + kMinimal.substr(1));
  ASSERT_TRUE(with_null) << with_null.error();
  EXPECT_FALSE(with_null->source);
}

TEST_F(ManifestTest, ReaderRefusals) {
  // The searched text must be present: a miss gives npos, and replace then throws instead of
  // letting an unchanged text pass for a faulty one.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // Each fault is a part of the message, not the whole. Columns start at 1 and point at the value:
  // in kMinimal the brace is 1, "version" takes 2 to 10, the colon is 11, so the quoted value
  // starts at 12. In the last row the two Chinese characters count as one column each, which puts
  // the 7 at column 26.
  struct Case {
    std::string text, fault;
  } cases[] = {
      {replace(kMinimal, R"(,"installed_at":"2024-01-02T03:04:05Z")", ""),
       "missing field `installed_at` at line 2"},
      {replace(kMinimal, R"("cli":"bb")", R"("cli":"bb","cli":"cc")"), "duplicate field `cli` at line 2"},
      {replace(kMinimal, R"("channel":"stable")", R"("channel":"Stable")"), "unknown variant `Stable`"},
      {replace(kMinimal, R"("origin":"downloaded")", R"("origin":"download")"), "unknown variant `download`"},
      {replace(kMinimal, R"("version":"2.6")", R"("version":"v2.6")"),
       "invalid kernel version `v2.6` (expected digits and dots, e.g. 2.6.4) at line 1 column 12"},
      {replace(kMinimal, R"("os":"linux")", R"("os":7)"), "invalid type for `os`: expected a string"},
      {replace(kMinimal, R"("sha256":{"core":"AA","cli":"bb"})", R"("sha256":{"core":"AA"})"),
       "missing field `cli`"},
      // Faults of the text itself are the store's parser's words.
      {kMinimal + "\n{}",
       "at line 3, column 1: syntax error while parsing value - unexpected '{'; expected end of input"},
      {"[1]", "expected an object"},
      {R"({"version":"2.6.4",})", "at line 1, column 20"},
      // Places count characters, not bytes.
      {R"({"source":"核心","version":7})",
       "invalid type for `version`: expected a string, found a number at line 1 column 26"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest_text(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_NE(m.error().find(c.fault), std::string::npos) << m.error();
    // Every refusal must carry a place, also where the row above names just the fault.
    EXPECT_NE(m.error().find(" at line "), std::string::npos) << m.error();
  }
}

TEST_F(ManifestTest, ReadFaultsByKind) {
  fs::path dir = kernels().kernel_dir("2.6.4").value();
  fs::create_directories(dir);
  // A folder without a manifest does not count as an installed kernel, and the error names the
  // folder.
  auto missing = read_manifest(dir);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "kernel " + dir.string() + " is not installed");

  // The closing brace is missing, so the file can be read but not parsed: kind Manifest, with the
  // path of the file.
  spit(dir / "manifest.json", "{\"version\": \"2.6.4\"");
  auto broken = read_manifest(dir);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), KernelError::Kind::Manifest);
  EXPECT_EQ(broken.error().path(), (dir / "manifest.json").string());

  // The byte 0xff cannot occur in UTF-8 and is reported as Io, not as a fault of the manifest.
  spit(dir / "manifest.json", "{\"version\": \"\xff\"}");
  EXPECT_EQ(read_manifest(dir).error().kind(), KernelError::Kind::Io);

  fs::remove(dir / "manifest.json");
  // A folder in the place of the file exists but cannot be read as one, which is Io and not "not
  // installed".
  fs::create_directory(dir / "manifest.json");
  EXPECT_EQ(read_manifest(dir).error().kind(), KernelError::Kind::Io);
}

TEST_F(ManifestTest, RewriteDropsUnknownMembersAndReplacesTheFileWhole) {
  fs::path dir = kernels().kernel_dir("2.6.0").value();
  spit(dir / "manifest.json", R"({"future":[1,2],)" + kMinimal.substr(1));
  auto m = read_manifest(dir);
  ASSERT_TRUE(m) << m.error();
  // A second name for the old file: an in-place write would change what it shows.
  fs::create_hard_link(dir / "manifest.json", root_ / "old-manifest");
  ASSERT_TRUE(write_manifest(*m, dir));
  // The first ten characters, up to the colon after "future", show that the second name still
  // holds the old text.
  EXPECT_EQ(slurp(root_ / "old-manifest").substr(0, 10), R"({"future":)");
  std::string text = slurp(dir / "manifest.json");
  EXPECT_EQ(text.find("future"), std::string::npos);
  // A temporary file left by the replacement would show up in this listing.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename(), "manifest.json") << "left beside the manifest";
  EXPECT_EQ(*read_manifest(dir), *m);
}

}  // namespace
}  // namespace qrb::kernel
