/*
 * Makes a name fit for messages: invalid UTF-8 is replaced first, then text beyond kShownNameChars
 * decoded characters becomes an ellipsis.
 */
#include "qrb/kernel/shown_name.hpp"

#include "qrb/platform/utf8.hpp"

namespace qrb::kernel {

std::string shown_name(std::string_view name) {
  const std::string text = platform::lossy_utf8(name);
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size(); ++chars) {
    if (chars == kShownNameChars) return text.substr(0, at) + "…";
    at += platform::decode_utf8(text, at).size;
  }
  return text;
}

}  // namespace qrb::kernel
