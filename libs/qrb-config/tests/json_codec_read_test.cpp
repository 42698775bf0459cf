/*
 * Feeds JSON texts to the typed reader and to the plain parser and pins both the values and the
 * exact error words. The typed half reads the fixture records from objects or from arrays, where
 * the field list of each record decides the names, the array positions and what may be left out.
 * The parser half covers what happens before any record is involved: repeated keys, malformed
 * text, nesting depth, number ranges and the source position of each value. Because errors are
 * compared as whole strings, rewording a message in the codec means changing the tables here too.
 */
#include <gtest/gtest.h>

#include "json_codec_fixture.hpp"

namespace qrb::config {
namespace {

using jsontest::Action;
using jsontest::Cost;
using jsontest::Input;
using jsontest::Ports;
using jsontest::Role;

// Gives `<read>` when the text is accepted, so a case that should fail but does not shows up as a
// plain mismatch, and error() is not touched on a good result.
std::string read_error(std::string_view json) {
  auto r = read_json_text<Input>(json);
  return r ? std::string("<read>") : r.error();
}

TEST(JsonReader, ObjectFormFillsDefaultsAndSkipsUnknownKeys) {
  // Key names are case-sensitive: `Name` holds a number, which would be a type error for `name`,
  // but it is skipped as unknown. A null `note` reads as absent.
  auto r = read_json_text<Input>(
      R"({"name":"","role":"guest","action":"block","Name":1,"peer_list":{"x":[1]},"note":null})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "");
  EXPECT_FALSE(r->note);
  EXPECT_EQ(r->role, Role::Guest);
  EXPECT_FALSE(r->dhcp);
  EXPECT_TRUE(r->peers.empty());
  EXPECT_FALSE(r->ports);
  EXPECT_EQ(r->days, 7u);
  EXPECT_EQ(r->action, Action::Block);

  // Covers the other accepted spellings: an enumeration as a single-key object with null, and a
  // nested record as an array. `[1,2]` gives tcp and udp, and the two defaulted fields after them
  // stay 0 and false. 4294967295 is the largest u32.
  auto full =
      read_json_text<Input>(R"({"name":"n","note":"","role":{"owner":null},"dhcp":true,"peers":["a","a",""],)"
                            R"("ports":[1,2],"days":4294967295,"action":"allow"})");
  ASSERT_TRUE(full) << full.error();
  // An empty text is a present value, distinct from the null above that leaves the field unset.
  EXPECT_EQ(full->note, std::optional<std::string>(""));
  EXPECT_EQ(full->role, Role::Owner);
  EXPECT_EQ(full->peers, (std::vector<std::string>{"a", "a", ""}));
  EXPECT_EQ(full->ports, (Ports{1, 2, 0, false}));
  EXPECT_EQ(full->days, 4294967295u);
}

// Reading stops at the first error, so what a case reports depends on the order of checks:
// `{"role":"admin"}` lacks `name` too, but the bad value is met first. Messages from nested
// records carry no path; a missing `udp` inside `ports` reads the same as one at the top.
TEST(JsonReader, ErrorTextsOfTheObjectForm) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      // Required keys are reported after every present key was read, in declaration order.
      {R"({})", "missing field `name`"},
      {R"({"name":"n","role":"owner"})", "missing field `action`"},
      {R"({"role":"admin"})", "unknown variant `admin`, expected one of `owner`, `member`, `guest`"},
      // Keys are read in byte order: "days" before "name", "Z" before "a".
      {R"({"name":1,"days":null})", "invalid type: null, expected u32"},
      {R"({"name":"n","role":"owner","action":"Allow"})",
       "unknown variant `Allow`, expected `allow` or `block`"},
      // What was found, for each kind of value.
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"name":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"name":-3})", "invalid type: integer `-3`, expected a string"},
      {R"({"name":8e1})", "invalid type: floating point `80.0`, expected a string"},
      {R"({"name":0.5e-6})", "invalid type: floating point `0.0000005`, expected a string"},
      {R"({"name":[]})", "invalid type: sequence, expected a string"},
      {R"({"name":{}})", "invalid type: map, expected a string"},
      {R"({"dhcp":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"name":"n","dhcp":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"note":7})", "invalid type: integer `7`, expected a string"},
      // Integers: out of range is a value error, fraction or exponent a type error.
      {R"({"days":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"days":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"days":30.0})", "invalid type: floating point `30.0`, expected u32"},
      {R"({"days":"30"})", "invalid type: string \"30\", expected u32"},
      {R"({"ports":{"tcp":65536,"udp":1}})", "invalid value: integer `65536`, expected u16"},
      {R"({"ports":{"tcp":1080.0,"udp":1}})", "invalid type: floating point `1080.0`, expected u16"},
      {R"({"ports":{"tcp":1}})", "missing field `udp`"},
      {R"({"ports":{"tcp":1,"udp":1,"ws":null}})", "invalid type: null, expected a boolean"},
      {R"({"ports":"x"})", "invalid type: string \"x\", expected struct Ports"},
      // Lists.
      {R"({"peers":null})", "invalid type: null, expected a sequence"},
      {R"({"peers":{}})", "invalid type: map, expected a sequence"},
      {R"({"peers":["a",{"uri":"b"}]})", "invalid type: map, expected a string"},
      // Enumerations as names or single-key objects.
      {R"({"role":"Member"})", "unknown variant `Member`, expected one of `owner`, `member`, `guest`"},
      {R"({"role":{"guest":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"role":{"Guest":null}})", "unknown variant `Guest`, expected one of `owner`, `member`, `guest`"},
      {R"({"role":{}})", "invalid value: map, expected map with a single key"},
      {R"({"role":{"owner":null,"guest":null}})", "invalid value: map, expected map with a single key"},
      {R"({"role":7})", "invalid type: integer `7`, expected string or map"},
      {R"({"role":null})", "invalid type: null, expected string or map"},
      // Texts in messages are quoted with escapes.
      {R"({"dhcp":"a\"b\\c\nd\u0001"})",
       "invalid type: string \"a\\\"b\\\\c\\nd\\u{1}\", expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.error) << c.json;
}

// Elements map to fields by their place in the field list, so reordering that list changes the
// meaning of every array text. For Input the places run from name at 0 to action at 7.
TEST(JsonReader, ArrayFormInDeclarationOrder) {
  auto r = read_json_text<Input>(R"(["n",null,"owner",true,["p"],[1,2,3,true],9,"block"])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->peers, std::vector<std::string>{"p"});
  EXPECT_EQ(r->ports, (Ports{1, 2, 3, true}));
  EXPECT_EQ(r->days, 9u);
  EXPECT_EQ(r->action, Action::Block);

  // Two elements are enough because the fields after udp have defaults.
  auto ports = read_json_text<Ports>("[11010,11010]");
  ASSERT_TRUE(ports) << ports.error();
  EXPECT_EQ(*ports, (Ports{11010, 11010, 0, false}));

  // With `["n"]`, place 1 is the optional note, so role at 2 is the first required field missing.
  // With three elements, places 3 to 6 are defaulted or optional and action at 7 is reported.
  // `[1]` for ports lacks udp at place 1.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      // The position is that of the first required key the array lacks, not its length.
      {R"(["n"])", "invalid length 2, expected struct Input with 8 elements"},
      {R"(["n",null,"owner"])", "invalid length 7, expected struct Input with 8 elements"},
      {R"([])", "invalid length 0, expected struct Input with 8 elements"},
      {R"(["n",null,"owner",false,[],null,7,"allow",0])",
       "invalid length 9, expected fewer elements in array"},
      // A default that lies before the last required key must be given, and typed.
      {R"(["n",null,"owner",null,[],null,7,"allow"])", "invalid type: null, expected a boolean"},
      {R"(["n",null,"owner",false,[],[1],7,"allow"])",
       "invalid length 1, expected struct Ports with 4 elements"},
      {R"("n")", "invalid type: string \"n\", expected struct Input"},
      {R"(null)", "invalid type: null, expected struct Input"},
      {R"(3)", "invalid type: integer `3`, expected struct Input"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.error) << c.json;
  EXPECT_EQ(read_json_text<Ports>("[1,2,3,false,5]").error(),
            "invalid length 5, expected fewer elements in array");
}

// A plain kind is written as a bare name, while `unknown` carries its text in a single-key object.
// Both forms must survive the round trip, quotes in the text included.
TEST(JsonReader, TextVariantReadsBackWhatTheWritersWrite) {
  for (const Cost& c : {Cost{Cost::Kind::relay, ""}, Cost{Cost::Kind::unknown, "weird \"x\""}}) {
    auto back = read_json<Cost>(to_json_value(c));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->kind, c.kind);
    EXPECT_EQ(back->text, c.text);
  }
  // The bare name is refused for the one kind that carries a text, as there would be nothing to
  // fill it with.
  EXPECT_EQ(read_json_text<Cost>(R"("unknown")").error(),
            "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(read_json_text<Cost>(R"({"unknown":null})").error(), "invalid type: null, expected a string");
  EXPECT_EQ(read_json_text<Cost>(R"("far")").error(),
            "unknown variant `far`, expected one of `local`, `p2p`, `relay`, `unknown`");
}

TEST(JsonParse, RepeatedKeysKeepTheLastUnlessRefused) {
  auto kept = parse_json(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(dump_json(*kept), R"({"a":3,"b":2})");

  // Column 5 of the third line is the closing quote of the second `a`: two spaces, then the quote
  // at 3 and the letter at 4. The error is placed at the end of the repeated key, not at its
  // value.
  auto refused = parse_json("{\n  \"a\": 1,\n  \"a\": 2\n}", {.refuse_duplicates = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "duplicate field `a` at line 3 column 5");
  // Equal keys in different objects are no repetition.
  EXPECT_TRUE(parse_json(R"({"a":{"a":1},"b":{"a":2}})", {.refuse_duplicates = true}));
}

// In order: no text, an unclosed object, a trailing comma, text after the value, a cut-off
// literal, a missing colon and a byte that is not UTF-8. Only the line is pinned, not the column.
TEST(JsonParse, MalformedTextsFailWithTheirPosition) {
  for (const char* text : {"", "{", "[1,]", "{\"a\":1} x", "tru", "{\"a\" 1}", "\"\xff\""}) {
    auto r = parse_json(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find("line 1"), std::string::npos) << r.error();
  }
  EXPECT_TRUE(parse_json("  \n[1, -2, 3.5, \"x\", null]\n  "));
  // Deeply nested input must end in an error instead of exhausting the stack. 200 levels are over
  // the limit; the limit itself is not pinned here.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto too_deep = parse_json(deep);
  ASSERT_FALSE(too_deep);
  // rfind with position 0 tests for a prefix, since a position may follow the words.
  EXPECT_EQ(too_deep.error().rfind("recursion limit exceeded", 0), 0u) << too_deep.error();
}

TEST(JsonParse, PositionsNameWhereEachValueStands) {
  // Escaped quotes and brackets inside strings, numbers as written, characters (not bytes)
  // counted in columns, a repeated key placed at its last value.
  const std::string text =
      "{\"a\": \"x\\\"}[\", \"n\":[1.50, -2e3 ,true],\n"
      "  \"核\": {\"k\":null}, \"a\": {}\n}";
  JsonPositions places;
  auto r = parse_json(text, {.positions = &places});
  ASSERT_TRUE(r) << r.error();
  auto at = [](JsonPlace p) { return std::to_string(p.line) + ":" + std::to_string(p.column); };
  EXPECT_EQ(at(places.start), "1:1");
  EXPECT_EQ(at(places.end), "3:1");
  // Three members and not four, because the repeated `a` shares one entry.
  ASSERT_EQ(places.members.size(), 3u);
  const auto& n = places.members.at("n");
  EXPECT_EQ(at(n.start), "1:20");
  // The end is the column of the closing bracket itself, not the one after it.
  EXPECT_EQ(at(n.end), "1:37");
  ASSERT_EQ(n.items.size(), 3u);
  // The number keeps its source spelling, so `1.50` is not shortened to 1.5.
  EXPECT_EQ(at(n.items[0].start) + " " + n.items[0].number, "1:21 1.50");
  EXPECT_EQ(at(n.items[1].start) + " " + n.items[1].number, "1:27 -2e3");
  EXPECT_EQ(at(n.items[2].start), "1:33");
  const auto& han = places.members.at("核");
  // The key counts as one column: quote at 3, character at 4, quote at 5, colon at 6, brace at 8.
  // Counted in its three UTF-8 bytes, the brace would land at 10.
  EXPECT_EQ(at(han.start), "2:8");
  EXPECT_EQ(at(han.members.at("k").start), "2:13");
  EXPECT_EQ(at(places.members.at("a").start), "2:25");
  // A bare scalar is the root's own place.
  JsonPositions scalar;
  ASSERT_TRUE(parse_json("\n  42", {.positions = &scalar}));
  EXPECT_EQ(at(scalar.start) + " " + scalar.number, "2:3 42");
}

// The first two are the largest unsigned and the smallest signed 64-bit integers and stay exact.
// One more than the former no longer fits and becomes a double, so its digits are rounded.
TEST(JsonParse, NumberKindsSurviveTheTree) {
  auto r = parse_json(R"([18446744073709551615,-9223372036854775808,18446744073709551616,0.1])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(dump_json(*r), "[18446744073709551615,-9223372036854775808,1.8446744073709552e+19,0.1]");
  // Beyond the range of a double the text is refused rather than read as infinity.
  EXPECT_FALSE(parse_json("1e400"));
}

}  // namespace
}  // namespace qrb::config
