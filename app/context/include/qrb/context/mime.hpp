#pragma once
#include <string_view>

namespace qrb::context {

// The media type the page is served with, by the path's extension (case-insensitive);
// application/octet-stream for anything unknown.
std::string_view mime_type_for(std::string_view path);

}  // namespace qrb::context
