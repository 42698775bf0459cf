/*
 * Tests the rules for ACL records and the store calls that add, change and remove them. The first
 * two tests work on an AclRule in memory; the AclBookTest ones go through store() and also compare
 * the text of acl.qrb.toml in the test's home folder. Expected outcomes are `ok` or the exact
 * error message, so a change of wording or of the order of checks fails here.
 */
#include "qrb/config/acl_book.hpp"

#include <functional>

#include "book_test_util.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

using namespace qrb::config::testing;
using AclBookTest = testing::TempHome;

// The defaults make a rule that passes validation, so a test states only what it varies.
AclRule rule(std::string name, std::string cidr = "192.168.1.0/24", AclProtocol protocol = AclProtocol::Tcp,
             std::optional<std::uint16_t> port = 443) {
  return AclRule::create(name, AclAction::Allow, AclDirection::In, protocol, port, cidr);
}

// Each case pairs a change to the valid base rule with the outcome expected of validate_acl_rule;
// the first changes nothing. Name length counts characters, not bytes: 64 of the three-byte `规`
// pass at 192 bytes, while 65 plain letters fail.
TEST(AclBookRules, EachRuleInOrderWithItsMessage) {
  const auto name = [](std::string v) { return set_field(&AclRule::name, v); };
  const auto cidr = [](std::string v) { return set_field(&AclRule::remote_cidr, v); };
  // Sets both together, as the port rule depends on the protocol: any allows no port, not even 0,
  // while udp may go without one and tcp refuses 0.
  const auto port = [](AclProtocol p, std::optional<std::uint16_t> v) {
    return [p, v](AclRule& r) {
      r.protocol = p;
      r.local_port = v;
    };
  };
  const std::string shape = invalid("acl.remote_cidr", "expected `a.b.c.d/len`");
  const std::string not_private = invalid(
      "acl.remote_cidr",
      "remote must be a private / virtual subnet (10/8, 172.16/12, 192.168/16, 100.64/10, 169.254/16)");
  std::vector<RuleCase<AclRule>> cases = {
      {"valid", {}, "ok"},
      {"empty name before the rest",
       [](AclRule& r) {
         // Both fields are wrong and the name's message is expected, which pins the order of the
         // checks.
         r.name = "";
         r.remote_cidr = "";
       },
       invalid("acl.name", "must not be empty")},
      {"blanks around the name pass", name(" NAS "), "ok"},
      {"64 characters", name(repeat("规", 64)), "ok"},
      {"65 characters", name(repeat("a", 65)), invalid("acl.name", "length must be <= 64 chars")},
      {"control character", name("a\u009fb"), invalid("acl.name", "must not contain control characters")},
      {"empty range", cidr(""), invalid("acl.remote_cidr", "must not be empty")},
      {"blank range", cidr(" \t "), invalid("acl.remote_cidr", "must not be empty")},
      {"blanks around the parts", cidr(" 10.0.0.0 / 8 "), "ok"},
      {"10/24", cidr("10.126.126.0/24"), "ok"},
      {"172.31/16", cidr("172.31.0.0/16"), "ok"},
      {"172.16/12", cidr("172.16.0.0/12"), "ok"},
      {"100.64/10", cidr("100.64.0.0/10"), "ok"},
      {"169.254/16", cidr("169.254.0.0/16"), "ok"},
      {"192.168/16", cidr("192.168.0.0/16"), "ok"},
      {"single address", cidr("10.0.0.5/32"), "ok"},
      {"host bits", cidr("10.0.0.1/24"), shape},
      {"prefix too long", cidr("10.0.0.0/33"), shape},
      {"three parts", cidr("10.0.0"), shape},
      {"everything", cidr("0.0.0.0/0"), not_private},
      {"public", cidr("8.8.8.0/24"), not_private},
      {"just past 172.16/12", cidr("172.32.0.0/16"), not_private},
      {"just past 100.64/10", cidr("100.128.0.0/16"), not_private},
      // Wider than the private range they start: they take in public addresses.
      {"10/7 takes in 11/8", cidr("10.0.0.0/7"), not_private},
      {"192.168/15 takes in 192.169/16", cidr("192.168.0.0/15"), not_private},
      {"169.254/15 takes in 169.255/16", cidr("169.254.0.0/15"), not_private},
      {"range before port",
       [](AclRule& r) {
         // Range and port are both wrong here; the range has to be reported.
         r.remote_cidr = "8.8.8.0/24";
         r.local_port = 0;
       },
       not_private},
      {"tcp with a port", port(AclProtocol::Tcp, 443), "ok"},
      {"udp without a port", port(AclProtocol::Udp, std::nullopt), "ok"},
      {"any without a port", port(AclProtocol::Any, std::nullopt), "ok"},
      {"any with a port", port(AclProtocol::Any, 80),
       invalid("acl.local_port", "must be empty when protocol is any")},
      {"any with port 0", port(AclProtocol::Any, 0),
       invalid("acl.local_port", "must be empty when protocol is any")},
      {"tcp with port 0", port(AclProtocol::Tcp, 0),
       invalid("acl.local_port", "must be between 1 and 65535")},
  };
  add_note_cases(cases, "acl.note");
  expect_rules(rule("NAS"), cases, validate_acl_rule);
}

TEST(AclBookRules, CreateTrimsAndPortLabel) {
  AclRule r = AclRule::create(" NAS ", AclAction::Block, AclDirection::Out, AclProtocol::Tcp, 443,
                              " 192.168.1.0/24 ");
  EXPECT_EQ(r.name, "NAS");
  EXPECT_EQ(r.remote_cidr, "192.168.1.0/24");
  EXPECT_TRUE(r.enabled);
  EXPECT_EQ(r.note, "");
  EXPECT_EQ(r.created_at, r.updated_at);
  EXPECT_EQ(r.port_label(), "tcp/443");
  r.protocol = AclProtocol::Udp;
  r.local_port.reset();
  EXPECT_EQ(r.port_label(), "udp/*");
  r.protocol = AclProtocol::Any;
  EXPECT_EQ(r.port_label(), "any");
  // validate_acl_rule refuses this pair, yet the label still has to be `any`, without the port.
  r.local_port = 80;
  EXPECT_EQ(r.port_label(), "any");
}

TEST_F(AclBookTest, AddChecksNamesFirstAndWritesTheRuleShape) {
  EXPECT_FALSE(std::filesystem::exists(home() / "acl.qrb.toml"));
  AclRule nas = rule("NAS");
  // An old stamp in the input shows that add_acl_rule sets its own time, while the id is kept.
  nas.created_at = std::string(kOldStamp);
  auto added = store().add_acl_rule(nas);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->id, nas.id);
  EXPECT_NE(added->created_at, kOldStamp);
  // The rule's note is empty, and the file then has no note line.
  EXPECT_EQ(
      slurp(home() / "acl.qrb.toml"),
      "schema_version = 1\n\n[[rules]]\nid = \"" + nas.id +
          "\"\nname = \"NAS\"\nenabled = true\naction = \"allow\"\ndirection = \"in\"\nprotocol = \"tcp\"\n"
          "local_port = 443\nremote_cidr = \"192.168.1.0/24\"\ncreated_at = \"" +
          added->created_at + "\"\nupdated_at = \"" + added->updated_at + "\"\n");

  // The name is taken and the range is public: the name is reported, so the clash is looked for
  // before the range is checked.
  EXPECT_EQ(outcome(store().add_acl_rule(rule("NAS", "8.8.8.0/24"))),
            invalid("acl.name", "acl rule name already exists: `NAS`"));
  // `nas` differs from `NAS` only in case, gets past the name check and fails on its range. With a
  // private range it is accepted below, so names are compared with case.
  EXPECT_EQ(
      outcome(store().add_acl_rule(rule("nas", "10.0.0.0/7"))),
      invalid(
          "acl.remote_cidr",
          "remote must be a private / virtual subnet (10/8, 172.16/12, 192.168/16, 100.64/10, 169.254/16)"));
  EXPECT_EQ(outcome(store().add_acl_rule(rule("nas"))), "ok");
}

TEST_F(AclBookTest, UpdateKeepsIdAndCreationAndReplacesTheRest) {
  spit(home() / "acl.qrb.toml",
       "schema_version = 1\n"
       "[[rules]]\nid = \"r1\"\nname = \"web\"\naction = \"allow\"\ndirection = \"in\"\nprotocol = \"tcp\"\n"
       "local_port = 80\nremote_cidr = \"10.0.0.0/8\"\nnote = \"old\"\n"
       "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n"
       "[[rules]]\nid = \"r2\"\nname = \"ssh\"\naction = \"block\"\ndirection = \"out\"\nprotocol = \"any\"\n"
       "remote_cidr = \"10.0.0.0/8\"\n"
       "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n");
  // `ssh` is taken by r2 as well, but the unknown id is what gets reported.
  EXPECT_EQ(outcome(store().update_acl_rule("nope", rule("ssh"))), "acl rule not found: nope");
  EXPECT_EQ(outcome(store().update_acl_rule("r1", rule("ssh"))),
            invalid("acl.name", "acl rule name already exists: `ssh`"));

  // Keeps the name r1 already has, which must not count as a clash with itself.
  AclRule change = rule("web", "172.16.0.0/12", AclProtocol::Udp, std::nullopt);
  change.enabled = false;
  auto updated = store().update_acl_rule("r1", change);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->id, "r1");
  EXPECT_EQ(updated->created_at, kOldStamp);
  EXPECT_NE(updated->updated_at, kOldStamp);
  EXPECT_FALSE(updated->enabled);
  EXPECT_EQ(updated->local_port, std::nullopt);
  // The stored note was `old`; the change has none, and an update replaces rather than merges.
  EXPECT_EQ(updated->note, "");
  auto rules = store().load_acl();
  ASSERT_TRUE(rules) << rules.error();
  ASSERT_EQ(rules->size(), 2u);
  // The file had web first; the rules come back in name order.
  EXPECT_EQ(rules->at(0).name, "ssh");
  EXPECT_EQ(rules->at(1), *updated);

  // A failed removal must leave the file's text as it was.
  const std::string before = slurp(home() / "acl.qrb.toml");
  EXPECT_EQ(outcome(store().remove_acl_rule("nope")), "acl rule not found: nope");
  EXPECT_EQ(slurp(home() / "acl.qrb.toml"), before);
  ASSERT_EQ(outcome(store().remove_acl_rule("r1")), "ok");
  ASSERT_EQ(outcome(store().remove_acl_rule("r2")), "ok");
  // With the last rule gone the file stays, and the list is written as an empty array.
  EXPECT_EQ(slurp(home() / "acl.qrb.toml"), "schema_version = 1\nrules = []\n");
}

}  // namespace
}  // namespace qrb::config
