#include "qrb/config/toml_codec.hpp"

#include <gtest/gtest.h>

#include <map>

#include "book_test_util.hpp"

namespace qrb::config {
namespace {

struct Limits {
  std::map<std::string, std::uint16_t> ports;
};

}  // namespace
}  // namespace qrb::config

QRB_FIELDS(qrb::config::Limits, field("ports", &Limits::ports, kDefaulted));

namespace qrb::config {
namespace {

// The reader's faults name the file, then what went wrong and the line and column where.
TEST(TomlTextTest, ParseFaultsSayWhereTheyAre) {
  const std::pair<std::string, std::string> cases[] = {
      {"a = 1\nb = [1,\n", "at line 2 column 9"},
      {"a = 1\na = 2\n", "at line 2 column 5"},
      {"x y\n", "at line 1 column 3"},
      {"s = \"open\n", "at line 1 column 10"},
      {"[t]\nk = 1\n[t]\n", "at line 3 column 1"},
  };
  for (const auto& [text, where] : cases) {
    auto r = parse_toml(text, "/h/instance.qrb.toml");
    ASSERT_FALSE(r) << text;
    const std::string got = r.error().to_string();
    EXPECT_EQ(got.rfind("toml parse error at /h/instance.qrb.toml: ", 0), 0u) << got;
    EXPECT_GT(got.size(), where.size());
    EXPECT_EQ(got.substr(got.size() - where.size()), where) << got;
    EXPECT_EQ(got.find('\n'), std::string::npos) << got;
  }
}

// The parser keeps tables sorted by key; a map's first fault is still the first one written.
TEST(TomlTextTest, MapEntriesAreReadInTheOrderWritten) {
  auto read = [](const std::string& text) { return parse_record<Limits>(text, "l.toml"); };
  auto ok = read("[ports]\nz = 1\na = 2\n");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->ports, (std::map<std::string, std::uint16_t>{{"a", 2}, {"z", 1}}));
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"[ports]\nz = -1\na = \"x\"\n", "ports: z: invalid value: integer `-1` is out of range"},
      {"[ports]\nb = \"x\"\na = -1\n", "ports: b: invalid type: string, expected an integer"},
      {"ports.m = 70000\nports.c = true\n", "ports: m: invalid value: integer `70000` is out of range"},
      {"[ports.y]\n[ports]\nb = true\n", "ports: y: invalid type: table, expected an integer"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().to_string(), "toml parse error at l.toml: " + c.error) << c.text;
  }
}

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
    ASSERT_TRUE(back->get("v") && back->get("v")->is_string()) << doc;
    EXPECT_EQ(back->get("v")->as_string()->get(), text) << doc;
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
