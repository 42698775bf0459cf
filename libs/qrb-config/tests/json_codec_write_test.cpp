/*
 * Pins the exact bytes the JSON writers produce. The same values go through three paths: the
 * compact and pretty writers, which follow the declared field order, and the value tree, which
 * sorts its keys. Numbers and strings are checked first on their own, then whole records built by
 * two helpers, one with its optional fields set and one nearly empty. Where two paths must agree,
 * one is compared with the other instead of with a second literal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

#include "json_codec_fixture.hpp"
#include "qrb/config/api_error.hpp"

namespace qrb::config {
namespace {

using jsontest::Cost;
using jsontest::View;

// The plain layout covers 0.00001 up to 1e15; 1e-6 and 1e16 are the first cases on either side to
// use an exponent. Whole values keep `.0`, which makes them read back as floating point, and the
// sign of -0.0 survives.
TEST(JsonNumberForm, ShortestDigitsLaidOutByExponent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {100.0, "100.0"},
      {12.5, "12.5"},
      {0.25, "0.25"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {2.5e20, "2.5e+20"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-1.5, "-1.5"},
      {-0.000001, "-1e-6"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {nan, "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  // The formatter and the compact writer are held to the same text, so the two cannot drift apart.
  for (const auto& c : cases) {
    EXPECT_EQ(format_json_double(c.value), c.text) << c.text;
    EXPECT_EQ(to_json_compact(c.value), c.text) << c.text;
  }
  // Non-finite values never enter a tree as numbers.
  EXPECT_TRUE(to_json_value(nan).is_null());
  EXPECT_EQ(dump_json(to_json_value(0.000001)), "1e-6");
}

TEST(JsonStringForm, EscapesOnlyQuoteBackslashAndControls) {
  struct Case {
    std::string text;
    const char* json;
  } cases[] = {
      {"运行中", "\"运行中\""},     {"a\nb", "\"a\\nb\""},
      {"q\"b\\", "\"q\\\"b\\\\\""}, {std::string("\x01\x1f\b\t\f\r", 6), "\"\\u0001\\u001f\\b\\t\\f\\r\""},
      {"\x7f/", "\"\x7f/\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json_compact(c.text), c.json);
    EXPECT_EQ(dump_json(to_json_value(c.text)), c.json);
  }
}

// The writer looks at texts eight bytes at a time: every byte value at every place of a text
// longer than two words, on a plain and on a UTF-8 background, must come out as the byte-wise
// reference form writes it.
TEST(JsonStringForm, LongTextsEscapeWhereverTheByteStands) {
  // The loops make 2 * 19 * 256 = 9728 texts, so mismatches are counted and only the first is
  // described, which keeps a failure readable.
  std::size_t mismatches = 0;
  std::string first;
  // 0xc3 has its high bit set, unlike `a`, so a word test that mishandles such bytes fails on this
  // background.
  for (const char background : {'a', '\xc3'}) {
    // 19 bytes are two words of eight and a tail of three, so the odd byte visits each place in a
    // word and the tail.
    for (std::size_t at = 0; at < 19; ++at) {
      for (int b = 0; b < 256; ++b) {
        std::string text(19, background);
        text[at] = static_cast<char>(b);
        if (to_json_compact(text) == json_string(text)) continue;
        if (mismatches++ == 0) first = "byte " + std::to_string(b) + " at " + std::to_string(at);
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << "first: " << first;
}

// Sets the optional fields, the largest u64, a key to be blanked and a toml_only that must not
// show up in JSON. peers stays empty on purpose, since it is written even then.
View full_view() {
  View v;
  v.id = "i1";
  v.ipv4 = "10.0.0.2";
  v.hostname = "节点";
  v.conflicts = {"i2"};
  v.peers = {};
  v.latency = 0.000001;
  v.avg = 12.5;
  v.cost = Cost{Cost::Kind::unknown, "odd"};
  v.ports = {11010, 11011, 0, true};
  v.bytes = 18446744073709551615ull;
  v.key = "secret-key";
  // The keys are given as b, a, but the parsed tree sorts them, so even the writers that keep
  // declaration order print a first inside raw.
  v.raw = JsonValue::parse(R"({"b":1,"a":[true,null]})");
  v.toml_only = 5;
  return v;
}

// Fields not set here stay absent, empty or zero, which brings out the rules for leaving out or
// writing null.
View bare_view() {
  View v;
  v.id = "i1";
  v.latency = std::numeric_limits<double>::quiet_NaN();
  v.cost = Cost{Cost::Kind::p2p, ""};
  return v;
}

TEST(JsonWriters, CompactIsDeclarationOrderWithoutWhiteSpace) {
  EXPECT_EQ(to_json_compact(full_view()),
            R"({"id":"i1","ipv4":"10.0.0.2","hostname":"节点","conflicts":["i2"],"peers":[],"latency":1e-6,)"
            R"("avg":12.5,"cost":{"unknown":"odd"},"ports":{"tcp":11010,"udp":11011,"wg":0,"ws":true},)"
            R"("bytes":18446744073709551615,"key":"secret-key","raw":{"a":[true,null],"b":1}})");
  // Absent optionals left out or null by their rule, empty list by its rule, NaN as null.
  EXPECT_EQ(to_json_compact(bare_view()),
            R"({"id":"i1","hostname":null,"peers":[],"latency":null,"cost":"p2p",)"
            R"("ports":{"tcp":0,"udp":0,"wg":0,"ws":false},"bytes":0,"key":""})");
}

TEST(JsonWriters, ValueTreeHasSameMembersInKeyOrder) {
  for (const View& v : {full_view(), bare_view()}) {
    JsonValue tree = to_json_value(v);
    // Parsing the compact text yields the same tree, so both writers apply the same presence
    // rules. NaN is null on both sides; as a number it would not equal itself.
    EXPECT_EQ(tree, JsonValue::parse(to_json_compact(v)));
    EXPECT_FALSE(tree.contains("toml_only"));
  }
  EXPECT_EQ(dump_json(to_json_value(full_view())),
            R"({"avg":12.5,"bytes":18446744073709551615,"conflicts":["i2"],"cost":{"unknown":"odd"},)"
            R"("hostname":"节点","id":"i1","ipv4":"10.0.0.2","key":"secret-key","latency":1e-6,"peers":[],)"
            R"("ports":{"tcp":11010,"udp":11011,"wg":0,"ws":true},"raw":{"a":[true,null],"b":1}})");
}

// The key is blanked only in this form; the compact text and the tree above carry it in full.
// Empty lists and objects stay on one line.
TEST(JsonWriters, PrettyIndentsTwoSpacesAndBlanksMarkedFields) {
  EXPECT_EQ(to_json_pretty(full_view()),
            "{\n"
            "  \"id\": \"i1\",\n"
            "  \"ipv4\": \"10.0.0.2\",\n"
            "  \"hostname\": \"节点\",\n"
            "  \"conflicts\": [\n"
            "    \"i2\"\n"
            "  ],\n"
            "  \"peers\": [],\n"
            "  \"latency\": 1e-6,\n"
            "  \"avg\": 12.5,\n"
            "  \"cost\": {\n"
            "    \"unknown\": \"odd\"\n"
            "  },\n"
            "  \"ports\": {\n"
            "    \"tcp\": 11010,\n"
            "    \"udp\": 11011,\n"
            "    \"wg\": 0,\n"
            "    \"ws\": true\n"
            "  },\n"
            "  \"bytes\": 18446744073709551615,\n"
            "  \"key\": \"\",\n"
            "  \"raw\": {\n"
            "    \"a\": [\n"
            "      true,\n"
            "      null\n"
            "    ],\n"
            "    \"b\": 1\n"
            "  }\n"
            "}");
  EXPECT_EQ(to_json_pretty(std::vector<View>{}), "[]");
  EXPECT_EQ(dump_json_pretty(JsonValue::object()), "{}");
}

// A bare list, text, flag or empty result is a complete JSON text too; std::monostate stands for
// no value and becomes null.
TEST(JsonWriters, ResultsThatAreNotRecords) {
  EXPECT_EQ(to_json_compact(std::vector<Cost>{{Cost::Kind::local, ""}, {Cost::Kind::unknown, "x"}}),
            R"(["local",{"unknown":"x"}])");
  EXPECT_EQ(to_json_compact(std::string("2.6.4")), "\"2.6.4\"");
  EXPECT_EQ(to_json_compact(true), "true");
  EXPECT_EQ(to_json_compact(std::monostate{}), "null");
  EXPECT_TRUE(to_json_value(std::monostate{}).is_null());
}

// The compact form must equal the record's own to_json, with and without a detail. The tree sorts
// the keys, so the two forms differ in order and are checked separately.
TEST(JsonWriters, ErrorRecordMatchesItsOwnWriterAndSortsInTree) {
  ApiError with = ApiError::internal_with_detail("boom");
  ApiError without = ApiError::internal();
  EXPECT_EQ(to_json_compact(with), with.to_json());
  EXPECT_EQ(to_json_compact(without), without.to_json());
  EXPECT_EQ(
      dump_json(to_json_value(with)),
      R"({"code":"B1900","detail":"boom","hint":"重试一次；若持续出现请导出日志","message":"内部错误"})");
}

}  // namespace
}  // namespace qrb::config
