/*
 * Checks the path from a list of firewall rules to an nft table. The script tests compare the
 * generated text exactly and need no privileges. The apply tests run that script through a
 * ProgramRunner: a real one tied to a network namespace made for the test, whose table is then
 * read back as JSON, or small fakes that fail in a chosen way. A script replaces the whole table,
 * so applying an empty list is how the table is removed.
 */
#include "qrb/platform/firewall.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "qrb/testing/mount_namespaces.hpp"
#include "qrb/testing/network_namespace.hpp"

namespace qrb::platform {
namespace {

using P = FirewallRule::Protocol;

FirewallRule rule(std::string key, P proto, std::array<std::uint8_t, 4> addr, std::uint8_t prefix,
                  std::optional<std::uint16_t> port, bool inbound, bool allow) {
  return FirewallRule{std::move(key), proto, addr, prefix, port, inbound, allow};
}

TEST(FirewallScript, EmptyBookOnlyRemovesOurTable) {
  // Deleting a table that does not exist is an error in nft, so the script first declares it,
  // which does nothing if it is already there. The delete then works on a first run as well as on
  // later ones. The last line carries the number of rules.
  EXPECT_EQ(build_firewall_script({}).value(),
            "#!/usr/sbin/nft -f\ntable inet quorbel_acl\ndelete table inet quorbel_acl\n# OK 0\n");
}

TEST(FirewallScript, OneRulePerEntryWithBlocksBeforeAllows) {
  // Within a chain the first matching accept or drop ends the evaluation, so a block has to stand
  // before the allows to win over them. r2 is second in the book but first in the input chain; r1
  // and r3 keep their order after it. r4 is outbound, so it goes to the output chain, where the
  // remote address is the destination and port 22 is the local source port.
  const auto script =
      build_firewall_script({
                                rule("r1", P::Tcp, {10, 0, 0, 0}, 8, 80, true, true),
                                rule("r2", P::Udp, {192, 168, 1, 0}, 24, std::nullopt, true, false),
                                // A port never goes with "any".
                                rule("r3", P::Any, {172, 16, 0, 0}, 12, 443, true, true),
                                rule("r4", P::Tcp, {100, 64, 0, 0}, 10, 22, false, true),
                            })
          .value();
  EXPECT_EQ(script,
            "#!/usr/sbin/nft -f\n"
            "table inet quorbel_acl\n"
            "delete table inet quorbel_acl\n"
            "table inet quorbel_acl {\n"
            "  chain input {\n"
            "    type filter hook input priority 0; policy accept;\n"
            "    ip saddr 192.168.1.0/24 meta l4proto udp drop comment \"Quorbel ACL r2\"\n"
            "    ip saddr 10.0.0.0/8 tcp dport 80 accept comment \"Quorbel ACL r1\"\n"
            "    ip saddr 172.16.0.0/12 accept comment \"Quorbel ACL r3\"\n"
            "  }\n"
            "  chain output {\n"
            "    type filter hook output priority 0; policy accept;\n"
            "    ip daddr 100.64.0.0/10 tcp sport 22 accept comment \"Quorbel ACL r4\"\n"
            "  }\n"
            "}\n"
            "# OK 4\n");
}

TEST(FirewallScript, RefusesAKeyThatIsNotAnId) {
  // The key is written inside a quoted comment of the script. A quote in it would end the comment
  // and turn the rest into rule text, as the second key tries.
  for (const char* key : {"", "a\" accept comment \"x", "a b", "a\nb", "x;y"}) {
    auto r = build_firewall_script({rule(key, P::Any, {10, 0, 0, 0}, 8, std::nullopt, true, true)});
    EXPECT_FALSE(r) << key;
  }
}

// nft runs inside a network namespace of the test's own, never on the machine's tables.
using testkit::NamespaceRunner;

class FirewallApply : public ::testing::Test {
 protected:
  void SetUp() override {
    QRB_SKIP_WITHOUT_MOUNT_NAMESPACES();
    // The process id in the name keeps test processes running at the same time out of each other's
    // namespace.
    ns_ = "qrbfw" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("ip netns add " + ns_).c_str()), 0);
  }
  // This also runs when SetUp stopped early and there may be no namespace to delete, so the error
  // output and the exit status are dropped.
  void TearDown() override { (void)std::system(("ip netns del " + ns_ + " 2>/dev/null").c_str()); }

  // The comments of our table's rules, per chain, as nft reports them.
  std::vector<std::string> listed() {
    NamespaceRunner runner(ns_);
    ProgramSpec spec;
    spec.program = "nft";
    spec.args = {"-j", "list", "table", "inet", "quorbel_acl"};
    auto run = runner.run(spec);
    EXPECT_TRUE(run);
    std::vector<std::string> out;
    // nft fails when the table does not exist, and that gives an empty list. The check after the
    // last apply relies on this to see that the table is gone.
    if (!run || run->exit_code != 0) return out;
    const auto doc = nlohmann::json::parse(run->out);
    // The array mixes the tool's own information, the table, its chains and its rules, so objects
    // without a rule are passed over.
    for (const auto& item : doc["nftables"])
      if (item.contains("rule"))
        out.push_back(item["rule"]["chain"].get<std::string>() + " " +
                      item["rule"]["comment"].get<std::string>());
    return out;
  }

  std::string ns_;
};

TEST_F(FirewallApply, RebuildsTheTableAsAWhole) {
  NamespaceRunner runner(ns_);
  auto applied = apply_firewall_rules({rule("r1", P::Tcp, {10, 0, 0, 0}, 8, 80, true, true),
                                       rule("r2", P::Any, {192, 168, 0, 0}, 16, std::nullopt, false, false)},
                                      runner);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, 2u);
  // The inbound rule is listed under input and the outbound one under output, which shows the
  // direction survived the trip through nft.
  EXPECT_EQ(listed(), (std::vector<std::string>{"input Quorbel ACL r1", "output Quorbel ACL r2"}));

  // A second apply replaces, never adds to, what the first made.
  ASSERT_TRUE(apply_firewall_rules({rule("r3", P::Udp, {10, 1, 0, 0}, 16, 53, true, false)}, runner));
  // r1 and r2 disappear because the script deletes the table before defining it anew.
  EXPECT_EQ(listed(), (std::vector<std::string>{"input Quorbel ACL r3"}));

  // No rule left: our table is gone.
  auto none = apply_firewall_rules({}, runner);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, 0u);
  EXPECT_TRUE(listed().empty());
}

TEST_F(FirewallApply, FailureCarriesNftsOwnText) {
  // nft cannot be found under this name: the start failure names the tool.
  class Missing final : public ProgramRunner {
    Result<ProgramRun, ProgramError> run(const ProgramSpec& spec) override {
      ProgramSpec s = spec;
      // An absolute path with the search switched off makes the start fail whether or not nft is
      // installed on the machine.
      s.program = "/nonexistent/nft";
      s.search_path = false;
      return run_program(s);
    }
  } missing;
  auto r = apply_firewall_rules({}, missing);
  ASSERT_FALSE(r);
  // The message speaks of nft and not of the path that could not be started.
  EXPECT_EQ(r.error().rfind("无法启动 nft：", 0), 0u) << r.error();

  // A script nft refuses: its error output, trimmed.
  class Refusing final : public ProgramRunner {
    Result<ProgramRun, ProgramError> run(const ProgramSpec&) override {
      // Exit status 1 with text on the error output; the spaces in front and the newline behind
      // must not reach the caller.
      return ProgramRun{1,     false, "", "  Error: Could not process rule: Operation not permitted\n",
                        false, false};
    }
  } refusing;
  r = apply_firewall_rules({}, refusing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Error: Could not process rule: Operation not permitted");

  class Silent final : public ProgramRunner {
    Result<ProgramRun, ProgramError> run(const ProgramSpec&) override {
      // The output holds only whitespace and the error output is empty, so nothing is left after
      // trimming and a fixed message has to take its place.
      return ProgramRun{1, false, " \n", "", false, false};
    }
  } silent;
  r = apply_firewall_rules({}, silent);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "nft 返回失败，但没有输出");
}

}  // namespace
}  // namespace qrb::platform
