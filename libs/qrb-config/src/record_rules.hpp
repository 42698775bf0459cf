#pragma once
// The field checks the records have in common, each giving the record's field path and the exact
// message. Kept private: the store is their only user.
#include <cstddef>
#include <string>
#include <string_view>

#include "qrb/config/store_error.hpp"

namespace qrb::config::rules {

// "length must be <= {} chars" with the limit.
std::string length_message(std::size_t limit);

StoreResult<void> invalid(std::string_view field, std::string message);

// Strict dotted quad: four 0–255 numbers, no sign, no leading zero, nothing around it.
bool is_strict_ipv4(std::string_view s);
// Any Unicode white space or control character.
bool has_space_or_control(std::string_view s);

// Empty, then longer than `max_chars`, then (when asked) surrounding white space, then
// control characters.
struct NameRules {
  std::size_t max_chars = 64;
  bool refuse_surrounding_space = true;
};
StoreResult<void> check_name(std::string_view field, std::string_view name, NameRules rules = {});

// At most `max_chars` characters (the notes allow 200).
StoreResult<void> check_max_chars(std::string_view field, std::string_view text, std::size_t max_chars = 200);

}  // namespace qrb::config::rules
