#pragma once
// Log text with its escapes read, so a secret the kernel printed inside a quoted string is found
// whatever escaping the printer used.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrb::instance {

struct UnescapedText {
  std::string text;
  // from[i]: where the source bytes that gave byte i start; from[text.size()] is the source's size.
  std::vector<std::size_t> from;
};

// The escapes of TOML basic strings (\" \\ \b \t \n \f \r \e \uXXXX \UXXXXXXXX), of JSON (\/ and
// surrogate pairs) and of Rust's debug form (\' \0 \u{X…}) read as what they stand for; a
// backslash that starts none of them stays as it is.
UnescapedText unescaped(std::string_view source);

// `view` read once more, as text escaped twice or more reads (a TOML line quoted in a debug
// string); `from` still maps to the first source. Empty when that would read nothing new, that
// is when no backslash is left.
std::optional<UnescapedText> unescaped_again(const UnescapedText& view);

// `source` read `levels` times over; empty when a level would read nothing new.
std::optional<UnescapedText> unescaped(std::string_view source, int levels);

}  // namespace qrb::instance
