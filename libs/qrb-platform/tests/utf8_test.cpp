/*
 * Pins down UTF-8 checking with tables of bytes and expected results. lossy_utf8 and
 * find_utf8_error run on the same cases, so the replacement text and the position of the first
 * fault are checked side by side. The stream decoder is then held to lossy_utf8 as its reference:
 * its joined output must match it for every pair of cuts.
 */
#include "qrb/platform/utf8.hpp"

#include <gtest/gtest.h>

namespace qrb::platform {
namespace {

constexpr const char* kR = "\xEF\xBF\xBD";

TEST(Utf8, OnlyWellFormedSequencesPassAndEachIllFormedSubpartIsOneReplacement) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string lossy;
    std::optional<std::size_t> error_at;
    // Zero together with an error_at means the text ended inside a sequence that more bytes could
    // still complete; a positive length counts the ill-formed bytes.
    std::size_t error_length = 0;
  };
  const std::string r = kR;
  // E4 B8 x gives one replacement for the two bytes that began a good sequence, while E0 80 AF
  // gives three, as 80 can't follow E0.
  const Case cases[] = {
      {"ascii and Chinese", "ok 中文 \xF0\x9F\x98\x80", "ok 中文 \xF0\x9F\x98\x80", std::nullopt},
      {"overlong slash", "a\xC0\xAF", "a" + r + r, 1, 1},
      {"overlong three bytes", "\xE0\x80\xAF", r + r + r, 0, 1},
      {"surrogate", "\xED\xA0\x80z", r + r + r + "z", 0, 1},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r, 0, 1},
      {"never a lead byte", "\xF5\x80", r + r, 0, 1},
      {"lone continuation", "x\x80y", "x" + r + "y", 1, 1},
      {"sequence broken off", "\xE4\xB8x", r + "x", 0, 2},
      {"text ends inside a sequence", "a\xE4\xB8", "a" + r, 1, 0},
      {"highest and lowest of each length",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << c.what;
    auto bad = find_utf8_error(c.bytes);
    EXPECT_EQ(bad.has_value(), c.error_at.has_value()) << c.what;
    if (bad && c.error_at) {
      EXPECT_EQ(bad->index, *c.error_at) << c.what;
      EXPECT_EQ(bad->length, c.error_length) << c.what;
    }
  }
  EXPECT_EQ(decode_utf8("\xE4\xB8\xAD", 0).code, U'中');
  // Long plain runs are skipped in words: a fault or a wide character at any place is still met.
  for (std::size_t at = 0; at < 20; ++at) {
    std::string text(24, 'a');
    text.replace(at, 1, "\xFF");
    ASSERT_TRUE(find_utf8_error(text)) << at;
    EXPECT_EQ(find_utf8_error(text)->index, at);
    text.replace(at, 1, "\xE4\xB8\xAD");
    EXPECT_FALSE(find_utf8_error(text)) << at;
    // at + 2 keeps two of the three bytes, and the fault is reported at the lead byte.
    EXPECT_EQ(find_utf8_error(text.substr(0, at + 2))->index, at) << "cut inside the wide character";
  }
}

// However a stream is cut into pieces, it decodes as the whole text would.
TEST(Utf8, StreamDecodingKeepsASplitCharacterWhole) {
  const std::string texts[] = {"下载中… 12.5%\r", "\xF0\x9F\x98\x80!", "a\xE4\xB8", "bad \xC0\xAF\xE4 end"};
  for (const auto& text : texts)
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
      for (std::size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
        // Each pair of cuts needs a new decoder, since it carries an unfinished sequence between
        // pieces; equal cuts feed an empty piece.
        Utf8StreamDecoder d;
        std::string out = d.feed(text.substr(0, cut));
        out += d.feed(text.substr(cut, cut2 - cut));
        out += d.feed(text.substr(cut2));
        out += d.finish();
        EXPECT_EQ(out, lossy_utf8(text)) << text << " cut at " << cut << ", " << cut2;
      }
}

}  // namespace
}  // namespace qrb::platform
