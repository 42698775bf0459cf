#include "qrb/config/toml_codec.hpp"

#include <gtest/gtest.h>

namespace qrb::config {
namespace {

TEST(TomlTextTest, StringsWithEveryEscapeReadBackUnchanged) {
  const std::string texts[] = {"plain",
                               "quote \" and \\ back",
                               "tab\tline\nfeed\r",
                               std::string("nul\0x", 5),
                               "del \x7f bell \x07",
                               "中文 \u3000 wide"};
  for (const auto& text : texts) {
    TomlTable t;
    t.emplace("v", TomlValue(text));
    std::string doc = emit_toml(TomlValue(std::move(t)));
    EXPECT_EQ(doc.find('\x7f'), std::string::npos) << doc;
    auto back = parse_toml(doc, "t.toml");
    ASSERT_TRUE(back) << doc << back.error();
    EXPECT_EQ(back->as_table().at("v").as_string().str, text) << doc;
  }
}

}  // namespace
}  // namespace qrb::config
