// Instance commands through both paths: the answers of the text, flag and null commands, and
// the optional values that the dispatcher reads leniently and the table strictly.
#include <gtest/gtest.h>

#include <fstream>

#include "harness_client.hpp"

namespace qrb::commands::testing {
namespace {

class InstanceCommands : public HarnessTest {
 protected:
  std::string create() {
    return id_of(R"({"cmd":"create_instance","args":{"input":["box",null,"team-secret","relay"]}})");
  }
};

TEST_F(InstanceCommands, TextAndNullAnswers) {
  const std::string id = create();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(call(R"({"cmd":"instance_dir_path","args":{"instanceId":")" + id + R"("}})"),
            R"(ok ")" + (home_ / "instances" / id).string() + R"(")");
  EXPECT_EQ(call(R"({"dispatch":"instance_dir_path","args":{"instanceId":")" + id + R"("}})"),
            R"(ok ")" + (home_ / "instances" / id).string() + R"(")");
  // An id with blanks around it reaches the operation as sent.
  EXPECT_EQ(
      call(R"({"dispatch":"get_instance","args":{"instanceId":" )" + id + R"( "}})"),
      R"(err {"code":"E3001","detail":"invalid field `id`: ` )" + id +
          R"( ` is not a safe path component","hint":"打开实例配置修正高亮字段","message":"配置字段不合法"})");
  EXPECT_EQ(call(R"({"cmd":"remove_instance","args":{"instanceId":")" + id + R"("}})"), "ok null");
  EXPECT_EQ(call(R"({"cmd":"list_instances"})"), "ok []");
}

TEST_F(InstanceCommands, OptionalValuesOfTheDispatcher) {
  const std::string id = create();
  // The secret only for the literal true.
  for (const char* flag : {R"("true")", "1", "null", "{}"}) {
    auto r = call(R"({"dispatch":"share_instance","args":{"instanceId":")" + id + R"(","includeSecret":)" +
                  flag + "}}");
    EXPECT_NE(r.find(R"("includes_secret":false)"), std::string::npos) << flag << " " << r;
  }
  auto with =
      call(R"({"dispatch":"share_instance","args":{"instanceId":")" + id + R"(","includeSecret":true}})");
  EXPECT_NE(with.find(R"("includes_secret":true)"), std::string::npos) << with;
  // Counts that are not plain non-negative integers fall back to the operation's 200 lines.
  fs::create_directories(home_ / "instances" / id / "logs");
  {
    std::ofstream log(home_ / "instances" / id / "logs" / "core-2026-12-31.log");
    for (int i = 0; i < 300; ++i) log << "line " << i << "\n";
  }
  auto count = [&](const std::string& lines) {
    auto r = call(R"({"dispatch":"instance_log","args":{"instanceId":")" + id + R"(")" + lines + "}}");
    std::size_t n = 0;
    for (std::size_t at = 0; (at = r.find("\"line ", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count(R"(,"lines":50)"), 50u);
  EXPECT_EQ(count(""), 200u);
  for (const char* lines : {"-5", "50.5", "50.0", R"("50")", "null"})
    EXPECT_EQ(count(std::string(R"(,"lines":)") + lines), 200u) << lines;
  auto table = call(R"({"cmd":"instance_log","args":{"instanceId":")" + id + R"(","lines":50.0}})");
  EXPECT_EQ(
      table,
      R"(err "invalid args `lines` for command `instance_log`: invalid type: floating point `50.0`, expected u64")");
}

}  // namespace
}  // namespace qrb::commands::testing
