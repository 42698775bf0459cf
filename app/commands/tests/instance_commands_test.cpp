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

// A number the reader cannot take is refused naming the store's field, as the store's own
// refusals are, on both paths and in both forms of the record; nothing is created.
TEST_F(InstanceCommands, NumbersOutOfRangeAreRefusedByTheirField) {
  const std::string id = create();
  auto refusal = [](const std::string& field, const std::string& reason) {
    return R"(err {"code":"E3001","detail":"invalid field `)" + field + "`: " + reason +
           R"(","hint":"打开实例配置修正高亮字段","message":"配置字段不合法"})";
  };
  const std::string port = "must be a whole number 1..=65535, got ";
  const std::string update = R"({"cmd":"update_instance","args":{"instanceId":")" + id + R"(","patch":)";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"create_instance","args":{"input":{"name":"a","secret":"s","listeners":{"tcp":70000,"udp":1}}}})",
       refusal("listeners.tcp", port + "`70000`")},
      {update + R"({"listeners":{"tcp":1,"udp":-5}}}})", refusal("listeners.udp", port + "`-5`")},
      {update + R"({"listeners":[1,2,"abc"]}}})",
       refusal("listeners.wg", "must be 0 (disabled) or a whole number 1024..=65535, got `\\\"abc\\\"`")},
      {R"({"dispatch":"create_instance","args":{"input":{"name":"a","secret":"s","advanced":{"mtu":70000}}}})",
       refusal("advanced.mtu", port + "`70000`")},
      {R"({"cmd":"create_instance","args":{"input":["a",null,"s","relay",null,false,1080.5]}})",
       refusal("socks5_port", "must be 0 (none) or a whole number 1..=65535, got `1080.5`")},
      {R"({"cmd":"create_instance","args":{"input":{"name":"a","secret":"s","advanced":{"mtu":0}}}})",
       refusal("advanced.mtu", "must be 1..=65535")},
      {R"({"cmd":"create_instance","args":{"input":{"name":")" + std::string(300, 'n') +
           R"(","secret":"s"}}})",
       refusal("name", "length must be 1..=48 chars")},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(call(line), want) << line;
  // A null socks5Port is no port, as before.
  EXPECT_EQ(call(update + R"({"socks5Port":null}}})").rfind("ok ", 0), 0u);
  const auto list = call(R"({"cmd":"list_instances"})");
  EXPECT_EQ(list.find("\"name\":\"a\""), std::string::npos) << list;
}

}  // namespace
}  // namespace qrb::commands::testing
