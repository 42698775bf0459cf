/*
 * Pins down how an error value is made, given an optional detail and turned into text. A detail is
 * taken only when it holds something other than blanks; the JSON form then carries it, while the
 * one-line text form leaves it out. Errors made from a kind take their code from a catalogue
 * indexed by the kind's ordinal.
 */
#include "qrb/config/api_error.hpp"

#include <gtest/gtest.h>

namespace qrb::config {
namespace {

TEST(ApiErrorTest, WithDetailKeepsOnlyNonBlankTextsUntrimmed) {
  struct Case {
    std::vector<std::string> details;
    std::optional<std::string> expected;
  };
  // A blank text leaves an earlier detail in place, so "a" followed by spaces stays "a", while "a"
  // followed by "b" becomes "b". The ideographic space U+3000 counts as blank too.
  const Case cases[] = {
      {{""}, std::nullopt},       {{"   "}, std::nullopt}, {{"\t\r\n \n"}, std::nullopt},
      {{"\u3000"}, std::nullopt}, {{"  x "}, "  x "},      {{"a", "   "}, "a"},
      {{"a", "b"}, "b"},
  };
  for (const auto& c : cases) {
    ApiError e = ApiError::internal();
    for (const auto& d : c.details) e = std::move(e).with_detail(d);
    EXPECT_EQ(e.detail, c.expected) << c.details.back();
  }
}

TEST(ApiErrorTest, JsonFormLeavesAbsentDetailOut) {
  EXPECT_EQ(ApiError::internal().with_detail("   ").to_json(),
            R"({"code":"B1900","message":"内部错误","hint":"重试一次；若持续出现请导出日志"})");
  EXPECT_EQ(ApiError::make("B1005", "m\"", "h\n").with_detail("  x ").to_json(),
            R"({"code":"B1005","message":"m\"","hint":"h\n","detail":"  x "})");
}

TEST(ApiErrorTest, TextFormNeverShowsDetail) {
  ApiError e = ApiError::from_kind(ErrorKind::TunNameInUse).with_detail("adapter busy");
  EXPECT_EQ(e.to_string(), "E5003 虚拟网卡被占用，需清理残留 — 删除残留的虚拟网卡后重试");
  EXPECT_EQ(backend_internal_error("boom").detail, "boom");
}

TEST(ApiErrorTest, CatalogueRowsAreIndexedByOrdinal) {
  EXPECT_EQ(ApiError::from_kind(ErrorKind::KernelMissing).code, "E1001");
  EXPECT_EQ(ApiError::from_kind(ErrorKind::CrashLoop).code, "E2003");
  EXPECT_EQ(error_kind_message(ErrorKind::SecretUnavailable), "网络密钥无法解密，请重新输入");
  const auto& rows = error_catalogue();
  // The row index is cast to the enum, so each catalogue row needs an enumerator at the same
  // ordinal, with a wire name.
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].code.size(), 5u);
    EXPECT_FALSE(wire_name(static_cast<ErrorKind>(i)).empty());
  }
  EXPECT_EQ(wire_name(ErrorKind::CrashLoop), "crash_loop");
  EXPECT_EQ(from_wire<ErrorKind>("tun_name_in_use"), ErrorKind::TunNameInUse);
  EXPECT_EQ(from_wire<ErrorKind>("Crash_Loop"), std::nullopt);
}

}  // namespace
}  // namespace qrb::config
