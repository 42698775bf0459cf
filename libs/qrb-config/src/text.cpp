#include "qrb/config/text.hpp"

#include "qrb/platform/utf8.hpp"

namespace qrb::config {

char32_t next_char(std::string_view s, std::size_t& i) {
  // ASCII, nearly every byte read, decodes to itself.
  if (const auto b = static_cast<unsigned char>(s[i]); b < 0x80) {
    ++i;
    return b;
  }
  const platform::Utf8Char c = platform::decode_utf8(s, i);
  i += c.size;
  return c.code;
}

bool is_unicode_space(char32_t c) {
  // The White_Space property.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_control_char(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has_control_chars(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (is_control_char(next_char(s, i))) return true;
  return false;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_char(s, i);
  return n;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t j = begin;
    if (!is_unicode_space(next_char(s, j))) break;
    begin = j;
  }
  // An ASCII byte always stands for itself, whatever precedes it, so trailing ASCII spaces come
  // off from the back; only a text ending in other bytes is walked from the front.
  std::size_t end = s.size();
  while (end > begin && (s[end - 1] == ' ' || (s[end - 1] >= 0x09 && s[end - 1] <= 0x0D))) --end;
  if (end > begin && static_cast<unsigned char>(s[end - 1]) < 0x80) return s.substr(begin, end - begin);
  end = begin;
  for (std::size_t i = begin; i < s.size();) {
    char32_t c = next_char(s, i);
    if (!is_unicode_space(c)) end = i;
  }
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) {
  // Blank when every character is a space: the first other one settles it.
  for (std::size_t i = 0; i < s.size();)
    if (!is_unicode_space(next_char(s, i))) return false;
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace qrb::config
