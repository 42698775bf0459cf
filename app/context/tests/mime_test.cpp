#include "qrb/context/mime.hpp"

#include <gtest/gtest.h>

namespace qrb::context {
namespace {

TEST(MimeTable, TypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/theme-init.js", "text/javascript"},
      {"/assets/index-AbC.JS", "text/javascript"},
      {"/assets/index.css", "text/css"},
      {"/assets/app-icon.png", "image/png"},
      {"/assets/manrope-latin-wght-normal.woff2", "font/woff2"},
      {"/icon.svg", "image/svg+xml"},
      {"/data.json", "application/json"},
      {"/assets/", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/archive.tar.zst", "application/octet-stream"},
      {"/a.b/c", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

}  // namespace
}  // namespace qrb::context
