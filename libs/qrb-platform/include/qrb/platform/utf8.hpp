#pragma once
// The one UTF-8 decoder of the program. Strict: only the well-formed sequences of the Unicode
// standard pass (no overlong forms, no surrogates, nothing past U+10FFFF). An ill-formed
// stretch is replaced by one U+FFFD per maximal subpart, as the standard recommends.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qrb::platform {

struct Utf8Char {
  char32_t code = 0;     // U+FFFD when not `valid`
  std::size_t size = 1;  // bytes taken: the whole sequence, or the ill-formed subpart (at least 1)
  bool valid = false;
  // Ill-formed only because the text ends inside a sequence that was well-formed so far.
  bool truncated = false;
};

// The character that starts at byte `i` (which must lie inside `text`).
Utf8Char decode_utf8(std::string_view text, std::size_t i);

struct Utf8Error {
  std::size_t index = 0;   // where the first ill-formed sequence starts
  std::size_t length = 0;  // its bytes; 0 when the text ends inside a sequence
};

// The first ill-formed sequence; nothing when `text` is all UTF-8.
std::optional<Utf8Error> find_utf8_error(std::string_view text);
inline bool is_utf8(std::string_view text) { return !find_utf8_error(text); }

// Appends the UTF-8 form of the scalar value `c` (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t c);

// Replaces each ill-formed subpart by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Decodes a stream that arrives in pieces: a sequence split across two pieces is kept back
// until the rest arrives, so it decodes whole instead of as two replacements.
class Utf8StreamDecoder {
 public:
  // The text of `chunk`, minus a sequence cut off at its end.
  std::string feed(std::string_view chunk);
  // What was kept back when the stream ends (replaced: it never completed).
  std::string finish();

 private:
  std::string held_;
};

}  // namespace qrb::platform
