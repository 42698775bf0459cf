#pragma once
// A scan of TOML text that measures nesting (arrays, inline tables, dotted keys and table
// headers) without building anything, so the recursive parser never sees a document that
// would exhaust the stack.
#include <optional>
#include <string>
#include <string_view>

namespace qrb::config {

// "recursion limit exceeded at line L column C" for the first place nested deeper than
// kMaxNestingDepth; nothing when the text stays within it. Malformed text is left to the parser.
std::optional<std::string> toml_nesting_error(std::string_view text);

}  // namespace qrb::config
