#pragma once
// The one JSON string form of the system: quote and backslash escaped, U+0000–U+001F as
// \b \t \n \f \r or \u00xx, everything else as its own UTF-8 bytes.
#include <string>
#include <string_view>

namespace qrb::config {

void append_json_string(std::string& out, std::string_view text);

// The same quoting with DEL (U+007F) escaped too, as TOML's basic strings require.
void append_quoted_string(std::string& out, std::string_view text, bool escape_del);
std::string json_string(std::string_view text);

}  // namespace qrb::config
