// Access-rule commands through the harness: the field rows, the preview, and applying the
// rules for real inside a network namespace of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include "harness_client.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/testing/mount_namespaces.hpp"

namespace qrb::commands::testing {
namespace {

// Pastes the fields unescaped between the braces of `input`, so they must be valid JSON members
// without a trailing comma. No ruleId is sent, so the request adds a rule rather than changing
// one.
std::string rule(const std::string& fields) {
  return R"({"cmd":"upsert_acl_rule","args":{"input":{)" + fields + "}}}";
}

// Leaves out `enabled`, which then comes back as true. Tests append further members after a comma,
// so this text must keep ending in a complete member.
constexpr const char* kNas =
    R"("name":"nas","action":"allow","direction":"in","protocol":"tcp","localPort":5000,"remoteCidr":"10.126.126.0/24")";

class AclCommands : public HarnessTest {};

TEST_F(AclCommands, RuleFieldsAreRefusedWithTheirRows) {
  struct Case {
    std::string request, reply;
  } cases[] = {
      {rule(R"("name":"  ","action":"allow","direction":"in","protocol":"any","remoteCidr":"10.0.0.0/8")"),
       R"(err {"code":"B1005","hint":"起个能看懂的名字，例如「只允许办公室网段访问 NAS」","message":"规则名不能为空"})"},
      {rule(
           R"("name":"a","action":"allow","direction":"in","protocol":"any","localPort":80,"remoteCidr":"10.0.0.0/8")"),
       R"(err {"code":"B1005","hint":"HTTP 80、HTTPS 443、RDP 3389、SSH 22","message":"端口要在 1–65535 之间；协议选「全部」时不要填端口"})"},
      {rule(
           R"("name":"a","action":"allow","direction":"in","protocol":"tcp","localPort":0,"remoteCidr":"10.0.0.0/8")"),
       R"(err {"code":"B1005","hint":"HTTP 80、HTTPS 443、RDP 3389、SSH 22","message":"端口要在 1–65535 之间；协议选「全部」时不要填端口"})"},
      {rule(R"("name":"a","action":"allow","direction":"in","protocol":"any","remoteCidr":"0.0.0.0/0")"),
       R"(err {"code":"B1005","hint":"只允许 10/8、172.16/12、192.168/16、100.64/10、169.254/16；不允许 0.0.0.0/0","message":"远端网段必须是私有地址，例如 10.126.126.0/24"})"},
      {rule(R"("name":"a","action":"allow","direction":"in","protocol":"any","remoteCidr":"8.8.8.0/24")"),
       R"(err {"code":"B1005","hint":"只允许 10/8、172.16/12、192.168/16、100.64/10、169.254/16；不允许 0.0.0.0/0","message":"远端网段必须是私有地址，例如 10.126.126.0/24"})"},
      {R"({"cmd":"remove_acl_rule","args":{"ruleId":"nope"}})",
       R"(err {"code":"E3001","detail":"acl rule not found: nope","hint":"打开实例配置修正高亮字段","message":"配置字段不合法"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.request), c.reply) << c.request;
}

TEST_F(AclCommands, NamesAreUniqueButARuleKeepsItsOwn) {
  // The first insert must succeed, since its id is what later lets the same name through.
  const std::string id = id_of(rule(kNas));
  EXPECT_EQ(
      call(rule(kNas)),
      R"(err {"code":"B1005","hint":"起个能看懂的名字，例如「只允许办公室网段访问 NAS」","message":"规则名不能为空、不能重复，最长 64 个字符"})");
  // The same name passes here because the ruleId points at the rule that already holds it. The
  // note " n " comes back trimmed to "n".
  auto same = call_n(R"({"cmd":"upsert_acl_rule","args":{"ruleId":")" + id + R"(","input":{)" + kNas +
                     R"(,"note":" n "}}})");
  EXPECT_EQ(
      same,
      R"(ok [{"id":"<id>","name":"nas","enabled":true,"action":"allow","direction":"in","protocol":"tcp","local_port":5000,"remote_cidr":"10.126.126.0/24","note":"n","port_label":"tcp/5000","created_at":"<ts>","updated_at":"<ts>"}])");
}

TEST_F(AclCommands, PreviewShowsOnlyEnabledRulesAndNeedsNoRights) {
  const std::string on = id_of(rule(kNas));
  id_of(rule(
      R"("name":"off","enabled":false,"action":"block","direction":"in","protocol":"any","remoteCidr":"192.168.0.0/16")"));
  const auto preview = h().send(R"({"cmd":"preview_acl"})");
  ASSERT_TRUE(preview.ok) << preview.bytes;
  // The reply is a JSON string with escaped line breaks, so it is parsed before comparing. The
  // script names the table once before deleting it, because nft refuses to delete a table that
  // does not exist; the full definition then starts from nothing. The rule's id ends up in the
  // comment of its nft line, which the namespace test below uses to find it.
  EXPECT_EQ(
      config::parse_json(preview.bytes).value().get<std::string>(),
      "#!/usr/sbin/nft -f\ntable inet quorbel_acl\ndelete table inet quorbel_acl\ntable inet quorbel_acl {\n"
      "  chain input {\n    type filter hook input priority 0; policy accept;\n"
      "    ip saddr 10.126.126.0/24 tcp dport 5000 accept comment \"Quorbel ACL " +
          on +
          "\"\n  }\n  chain output {\n    type filter hook output priority 0; policy accept;\n  }\n}\n# OK "
          "1\n");
}

TEST_F(AclCommands, ApplyFailureIsB1008WithNftsText) {
  // The text given to the harness must come back in `detail`, behind the prefix "firewall error:
  // ".
  start({"--firewall-fail", "Error: Could not process rule"});
  id_of(rule(kNas));
  EXPECT_EQ(
      call(R"({"cmd":"apply_acl"})"),
      R"(err {"code":"B1008","detail":"firewall error: Error: Could not process rule","hint":"确认以管理员身份运行；展开详情可看到 nft 的原始输出","message":"应用 ACL 失败"})");
}

// Gives each test a network namespace, so that real nft rules can be loaded without touching the
// host's own tables.
class AclApplyInNamespace : public HarnessTest {
 protected:
  void SetUp() override {
    HarnessTest::SetUp();
    // Stands before `ip netns add`, so that nothing has been created if the check leaves SetUp
    // here.
    QRB_SKIP_WITHOUT_MOUNT_NAMESPACES();
    // The process id keeps test processes that run at the same time from using the same namespace
    // name.
    ns_ = "qrbacl" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("ip netns add " + ns_).c_str()), 0);
  }
  void TearDown() override {
    // The base class goes first, so the harness is dealt with before its namespace is deleted.
    // TearDown also runs after a skipped SetUp, which is why a failing delete is ignored and its
    // error text dropped.
    HarnessTest::TearDown();
    (void)std::system(("ip netns del " + ns_ + " 2>/dev/null").c_str());
  }
  // Asks nft itself rather than the program under test. Error output and exit status are dropped,
  // so a missing table reads as an empty string, which the tests below take to mean that no rules
  // are loaded.
  std::string listed() {
    FILE* p =
        ::popen(("ip netns exec " + ns_ + " nft -j list table inet quorbel_acl 2>/dev/null").c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
  }
  std::string ns_;
};

TEST_F(AclApplyInNamespace, AppliesTheEnabledRulesAndAnEmptyBookRemovesThem) {
  // The second argument is put in front of the harness command, so the nft it starts acts inside
  // the namespace.
  start({}, {"ip", "netns", "exec", ns_});
  const std::string id = id_of(rule(kNas));
  auto applied = h().send(R"({"cmd":"apply_acl"})");
  ASSERT_TRUE(applied.ok) << applied.bytes;
  // rfind with position 0 is a prefix test: it gives 0 just when the text starts that way. The
  // rest of the script holds the generated id and is left out.
  EXPECT_EQ(applied.bytes.rfind(R"({"applied":1,"script":"#!/usr/sbin/nft -f\ntable inet quorbel_acl\n)", 0),
            0u)
      << applied.bytes;
  const auto nft = listed();
  EXPECT_NE(nft.find(R"("comment": "Quorbel ACL )" + id + "\""), std::string::npos) << nft;
  EXPECT_NE(nft.find(R"({"prefix": {"addr": "10.126.126.0", "len": 24}})"), std::string::npos) << nft;

  // Disabling the only rule applies an empty set: our table is gone.
  ASSERT_TRUE(h().send(R"({"cmd":"upsert_acl_rule","args":{"ruleId":")" + id + R"(","input":{)" + kNas +
                       R"(,"enabled":false}}})")
                  .ok);
  EXPECT_EQ(h().send(R"({"cmd":"apply_acl"})").bytes.rfind(R"({"applied":0,)", 0), 0u);
  EXPECT_EQ(listed(), "");
}

TEST_F(AclApplyInNamespace, WithoutRightsNothingRuns) {
  // An unprivileged user: the harness runs as nobody over a home it owns.
  ASSERT_EQ(std::system(("chown -R 65534:65534 " + root_.string()).c_str()), 0);
  // The order matters: entering the namespace needs root, so setpriv gives up the user, group and
  // supplementary groups after `ip netns exec` has done its work.
  start({}, {"ip", "netns", "exec", ns_, "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  id_of(rule(kNas));
  EXPECT_EQ(call(R"({"cmd":"apply_acl"})"),
            R"(err {"code":"E5001","hint":"以管理员身份重新启动 Quorbel","message":"需要管理员权限"})");
  // An error reply alone would not prove that nothing ran; the missing table does.
  EXPECT_EQ(listed(), "");
  // The dispatcher path must refuse in the same way as the command table.
  EXPECT_EQ(call(R"({"dispatch":"apply_acl"})"),
            R"(err {"code":"E5001","hint":"以管理员身份重新启动 Quorbel","message":"需要管理员权限"})");
}

}  // namespace
}  // namespace qrb::commands::testing
