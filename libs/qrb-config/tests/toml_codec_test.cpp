#include "qrb/config/toml_codec.hpp"

#include <gtest/gtest.h>

#include "book_test_util.hpp"

namespace qrb::config {
namespace {

TEST(TomlTextTest, StringsWithEveryEscapeReadBackUnchanged) {
  const std::string texts[] = {"plain",
                               "quote \" and \\ back",
                               "tab\tline\nfeed\r",
                               std::string("nul\0x", 5),
                               "del \x7f bell \x07",
                               "中文 \u3000 wide"};
  for (const auto& text : texts) {
    TomlTable t;
    t.emplace("v", TomlValue(text));
    std::string doc = emit_toml(TomlValue(std::move(t)));
    EXPECT_EQ(doc.find('\x7f'), std::string::npos) << doc;
    auto back = parse_toml(doc, "t.toml");
    ASSERT_TRUE(back) << doc << back.error();
    EXPECT_EQ(back->as_table().at("v").as_string().str, text) << doc;
  }
}

// Nested arrays, inline tables, dotted keys and headers past the limit are refused with the place
// where the limit was passed, before the recursive parser sees them; brackets in strings and
// comments do not count, and nesting up to the limit still parses.
TEST(TomlTextTest, NestingPastTheLimitIsRefusedWithItsPosition) {
  using testing::repeat;
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // empty: parses
  };
  const Case cases[] = {
      {"arrays", "x = " + repeat("[", 20000) + repeat("]", 20000) + "\n",
       "recursion limit exceeded at line 1 column 133"},
      {"inline tables", "a = 1\nx = " + repeat("{ y = ", 5000) + "1" + repeat(" }", 5000),
       "recursion limit exceeded at line 2 column 773"},
      {"dotted key", repeat("a.", 3000) + "a = 1\n", "recursion limit exceeded at line 1 column 258"},
      {"table header", "[" + repeat("t.", 3000) + "t]\nk = 1\n",
       "recursion limit exceeded at line 1 column 257"},
      {"header, key and arrays add up",
       "[" + repeat("t.", 49) + "t]\n" + repeat("k.", 49) + "k = " + repeat("[", 40) + repeat("]", 40),
       "recursion limit exceeded at line 2 column 132"},
      {"arrays across lines", "x = [\n" + repeat("[\n", 200) + repeat("]\n", 200) + "]\n",
       "recursion limit exceeded at line 129 column 1"},
      {"at the limit", "x = " + repeat("[", 128) + "1" + repeat("]", 128) + "\n", ""},
      {"many shallow values",
       repeat("[[t]]\nk.j = [[1], { a = [2], b.c = { d = 3 } }]\n", 300) + "y = " + repeat("[", 120) +
           repeat("]", 120) + "\n",
       ""},
      {"brackets in strings and comments",
       "a = \"" + repeat("[", 500) + "\"\nb = '" + repeat("{", 500) + "'\nc = \"\"\"\n" + repeat("[", 500) +
           "\\\"\"\"\"\"\n# " + repeat("[", 500) + "\nd = '''" + repeat("[", 500) + "''''\n[\"" +
           repeat("[.", 300) + "\"]\n",
       ""},
  };
  for (const auto& c : cases) {
    auto r = parse_toml(c.text, "/home/u/.quorbel/servers.qrb.toml");
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.what << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind(), StoreError::Kind::TomlParse) << c.what;
    EXPECT_EQ(r.error().to_string(), "toml parse error at /home/u/.quorbel/servers.qrb.toml: " + c.error)
        << c.what;
  }
}

}  // namespace
}  // namespace qrb::config
