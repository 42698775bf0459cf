/*
 * Field checks shared by the record books. Each stops at the first broken rule and reports it
 * through invalid, which ties the message to the field path; limits count characters, not bytes.
 */
#include "record_rules.hpp"

#include "qrb/config/text.hpp"

namespace qrb::config::rules {

std::string length_message(std::size_t limit) {
  return "length must be <= " + std::to_string(limit) + " chars";
}

bool is_strict_ipv4(std::string_view s) {
  if (s.size() > 15) return false;
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    unsigned value = 0;
    // Stops after three digits, so value cannot overflow. In 1234.0.0.1 it reads 123, and the dot
    // check below then fails on the 4.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3)
      value = value * 10 + unsigned(s[i++] - '0');
    std::size_t len = i - start;
    // A lone 0 passes, while 01 is refused.
    if (len == 0 || value > 255 || (len > 1 && s[start] == '0')) return false;
    if (++parts == 4) return i == s.size();
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
  }
}

bool has_space_or_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // next_char also moves i on, so the loop has no step of its own.
    char32_t c = next_char(s, i);
    if (is_unicode_space(c) || is_control_char(c)) return true;
  }
  return false;
}

StoreResult<void> invalid(std::string_view field, std::string message) {
  return fail(StoreError::invalid_field(std::string(field), std::move(message)));
}

StoreResult<void> check_name(std::string_view field, std::string_view name, NameRules r) {
  if (name.empty()) return invalid(field, "must not be empty");
  if (char_count(name) > r.max_chars) return invalid(field, length_message(r.max_chars));
  if (r.refuse_surrounding_space && trim_unicode(name) != name)
    return invalid(field, "must not start or end with whitespace");
  if (has_control_chars(name)) return invalid(field, "must not contain control characters");
  return {};
}

StoreResult<void> check_max_chars(std::string_view field, std::string_view text, std::size_t max_chars) {
  if (char_count(text) > max_chars) return invalid(field, length_message(max_chars));
  return {};
}

}  // namespace qrb::config::rules
