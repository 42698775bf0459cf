#pragma once
// Text rules shared by the validators: Unicode white space, character counts, control characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace qrb::config {

bool is_unicode_space(char32_t c);
// Control characters are U+0000–U+001F and U+007F–U+009F.
bool is_control_char(char32_t c);
bool has_control_chars(std::string_view utf8);
// Number of Unicode scalar values.
std::size_t char_count(std::string_view utf8);
std::string_view trim_unicode(std::string_view utf8);
bool is_blank(std::string_view utf8);
// A copy with A-Z lowered; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Decodes one scalar value at `i`, advancing it; invalid bytes read as U+FFFD.
char32_t next_char(std::string_view utf8, std::size_t& i);

}  // namespace qrb::config
