/*
 * Checks error types generated from one macro list per type, where a list row gives the kind, its
 * factory, its text and its fields. Two small records, one able to hold the other, are built
 * through their factories, then read back as text, by field, by argument position and as a nested
 * error. The point throughout is that a field keeps its meaning wherever the text shows it.
 */
#include "qrb/platform/error_record.hpp"

#include <gtest/gtest.h>

namespace qrb::platform {
namespace {

#define QRB_INNER_ERRORS(X) X(Plain, plain, "inner {what}", what)
enum class InnerKind { QRB_INNER_ERRORS(QRB_ERROR_KIND) };
class Inner : public ErrorRecord<Inner, InnerKind, 1> {
  QRB_ERROR_RECORD(Inner, QRB_INNER_ERRORS)

 public:
  static constexpr std::array<ErrorFieldSpec, 1> kFields{{{"what"}}};
};

// The names after the text fix the order of the factory's arguments. TextFirst takes path before
// text although its text shows them the other way round.
#define QRB_SAMPLE_ERRORS(X)                               \
  X(AtPath, at_path, "at {path}: {text}", path, text)      \
  X(Count, count, "{count} of {text}", count, text)        \
  X(TextFirst, text_first, "{text} at {path}", path, text) \
  X(Wrapped, wrapped, "{inner}", inner)                    \
  X(Fixed, fixed, "nothing to fill")
enum class SampleKind { QRB_SAMPLE_ERRORS(QRB_ERROR_KIND) };
class Sample : public ErrorRecord<Sample, SampleKind, 4, Inner> {
  QRB_ERROR_RECORD(Sample, QRB_SAMPLE_ERRORS)

 public:
  // The 4 in the base class matches the number of entries here. The flag on path makes it a path
  // field, so the byte 0xff is shown as the replacement character U+FFFD.
  static constexpr std::array<ErrorFieldSpec, 4> kFields{{{"path", true}, {"text"}, {"count"}, {"inner"}}};
  std::uint64_t count_value() const { return number_of("count"); }
  const std::string& path() const { return text_of("path"); }
  const std::string& first_argument() const { return argument_text(0); }
  const Inner* inner() const { return nested<Inner>(); }
};

TEST(ErrorRecord, FactoriesFillTheMarksOfTheirKindsText) {
  // A path field shows a text handed to it as a path would show.
  EXPECT_EQ(Sample::at_path(std::string("/p/\xff"), "gone").to_string(), "at /p/\xEF\xBF\xBD: gone");
  // An error code may fill a text field, where it appears as error_text words it.
  EXPECT_EQ(Sample::at_path(std::filesystem::path("/q"), std::make_error_code(std::errc::permission_denied))
                .to_string(),
            "at /q: " + error_text(std::make_error_code(std::errc::permission_denied)));
  const auto counted = Sample::count(std::uint32_t{7}, std::string_view("tries"));
  EXPECT_EQ(counted.to_string(), "7 of tries");
  EXPECT_EQ(counted.count_value(), 7u);
  EXPECT_EQ(counted.kind(), SampleKind::Count);
  EXPECT_EQ(Sample::fixed().to_string(), "nothing to fill");

  // The arguments follow the kind's list, wherever its text shows them.
  const auto reworded = Sample::text_first(std::filesystem::path("/r"), "moved");
  EXPECT_EQ(reworded.to_string(), "moved at /r");
  EXPECT_EQ(reworded.path(), "/r");
  // Argument 0 is the first of the kind's list, not the first shown; a kind without arguments
  // gives an empty string.
  EXPECT_EQ(reworded.first_argument(), "/r");
  EXPECT_EQ(Sample::fixed().first_argument(), "");

  const auto wrapped = Sample::wrapped(Inner::plain("x"));
  EXPECT_EQ(wrapped.to_string(), "inner x");
  ASSERT_NE(wrapped.inner(), nullptr);
  EXPECT_EQ(*wrapped.inner(), Inner::plain("x"));
  // A record of a kind without a nested error gives null, so callers must test the pointer.
  EXPECT_EQ(counted.inner(), nullptr);
  // Equality reaches into the nested error: same kind, different inner text, not equal.
  EXPECT_NE(wrapped, Sample::wrapped(Inner::plain("y")));
}

}  // namespace
}  // namespace qrb::platform
