#include "qrb/config/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qrb::config {
namespace {

// Trailing ASCII spaces come off from the back; any other ending is walked from the front, and
// both must agree on where a character ends, even after bytes that are not UTF-8.
TEST(TextTest, TrimUnicodeCutsEverySpaceAtBothEndsAndNothingElse) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  {\"a\": 1}\n", "{\"a\": 1}"},
      {"\xE3\x80\x80x\xE3\x80\x80", "x"},  // U+3000 at both ends
      {"x \xE2\x80\xA8 \n", "x"},          // U+2028 among ASCII spaces
      {"\xC2\xA0"
       "a b\xC2\x85",
       "a b"},                        // U+00A0, U+0085
      {"a\xC3\xA9 ", "a\xC3\xA9"},    // non-ASCII last character
      {"a\xE3\x80", "a\xE3\x80"},     // cut-off sequence stays
      {"a\xE3\x80 \n", "a\xE3\x80"},  // ... also before ASCII spaces
      {"\xFF\t", "\xFF"},             // a byte that starts nothing
      {"\xE2\x80\xA8", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.text), c.want) << c.text;
}

TEST(TextTest, CountsAndBlanksReadAsciiAndOtherCharactersAlike) {
  EXPECT_EQ(char_count("ab\xC3\xA9\xE3\x80\x80z"), 5u);
  EXPECT_EQ(char_count("a\xFF"
                       "b"),
            3u);
  EXPECT_TRUE(is_blank(" \xE3\x80\x80\t"));
  EXPECT_FALSE(is_blank(" \xE3\x80\x80x"));
  EXPECT_TRUE(has_control_chars("a\x01"));
  EXPECT_TRUE(has_control_chars("a\xC2\x85"));
  EXPECT_FALSE(has_control_chars("a\xC3\xA9 b"));
}

}  // namespace
}  // namespace qrb::config
