/*
 * Checks the members book from two sides: the rules a single profile must pass, and the store
 * calls that add, update, invite and remove members in members.qrb.toml under a temporary home.
 * The rule tests work on values in memory, while the fixture tests go through store() and compare
 * the returned record with the reloaded list or the raw file text. Several cases carry two faults
 * at once, so the message that comes back fixes the order of the checks. New stamps are not known
 * in advance, so they are taken from the returned record or compared with an old one.
 */
#include "qrb/config/member_book.hpp"

#include <functional>

#include "book_test_util.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

using namespace qrb::config::testing;
using MemberBookTest = testing::TempHome;

// Goes through create, which trims, so member("   ") yields a profile with an empty name.
MemberProfile member(std::string name, MemberRole role = MemberRole::Member) {
  return MemberProfile::create(name, role);
}

// A row holds a label, a change made to a valid profile and the expected outcome. An empty change
// leaves the profile valid. The length limit counts characters, not bytes: 64 three-byte
// characters pass and 65 fail.
TEST(MemberBookRules, EachRuleInOrderWithItsMessage) {
  const auto name = [](std::string v) { return set_field(&MemberProfile::name, v); };
  std::vector<RuleCase<MemberProfile>> cases = {
      {"valid", {}, "ok"},
      {"empty name before a long note",
       [](MemberProfile& m) {
         // Both the name and the note break a rule here, and the name error must win.
         m.name = "";
         m.note = repeat("x", 300);
       },
       invalid("member.name", "must not be empty")},
      {"blanks only pass: only the callers trim", name("   "), "ok"},
      {"64 characters (192 bytes)", name(repeat("成", 64)), "ok"},
      {"65 characters", name(repeat("成", 65)), invalid("member.name", "length must be <= 64 chars")},
      {"tab", name("Al\tice"), invalid("member.name", "must not contain control characters")},
      {"U+0085", name("Al\u0085ice"), invalid("member.name", "must not contain control characters")},
      {"line break in the note", set_field(&MemberProfile::note, "line\nbreak"), "ok"},
  };
  // Appends the note cases the books share; the field name given here is the one their messages
  // must carry.
  add_note_cases(cases, "member.note");
  expect_rules(member("Alice"), cases, validate_member);
}

TEST(MemberBookRules, CreateTrims) {
  MemberProfile m = MemberProfile::create("  Alice  ", MemberRole::Guest);
  EXPECT_EQ(m.name, "Alice");
  EXPECT_EQ(m.role, MemberRole::Guest);
  EXPECT_EQ(m.instance_id, std::nullopt);
  EXPECT_EQ(m.last_invited_at, std::nullopt);
  EXPECT_EQ(m.created_at, m.updated_at);
  // Create does not reject a blank name. It leaves an empty one for validate_member to refuse.
  EXPECT_EQ(MemberProfile::create("   ", MemberRole::Owner).name, "");
}

// Names are compared byte for byte, so "Alice" and "alice" can live side by side.
TEST_F(MemberBookTest, AddChecksNamesBeforeRulesAndSortsByBytes) {
  // A refused add must not leave a book behind, not even an empty one.
  EXPECT_EQ(outcome(store().add_member(member("   "))), invalid("member.name", "must not be empty"));
  EXPECT_FALSE(std::filesystem::exists(home() / "members.qrb.toml"));
  for (const char* n : {"bob", "Alice", "alice", "Zed"})
    ASSERT_EQ(outcome(store().add_member(member(n))), "ok") << n;

  // The note is too long as well, yet the duplicate name is reported, which shows that the name
  // comparison runs before the field rules.
  MemberProfile repeated = member("Alice");
  repeated.note = repeat("x", 300);
  EXPECT_EQ(outcome(store().add_member(repeated)),
            invalid("member.name", "member name already exists: `Alice`"));

  auto book = store().list_members();
  ASSERT_TRUE(book) << book.error();
  std::vector<std::string> names;
  for (const auto& m : book->members) names.push_back(m.name);
  // Byte order puts capitals first: A is 0x41, Z is 0x5A, a is 0x61 and b is 0x62.
  EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Zed", "alice", "bob"}));
}

TEST_F(MemberBookTest, AddStampsAndStoresTheRestAsGiven) {
  MemberProfile m = member("Alice", MemberRole::Owner);
  // Old stamps are handed in on purpose; had add kept them, the comparison with kOldStamp below
  // would fail.
  m.created_at = m.updated_at = std::string(kOldStamp);
  m.instance_id = "inst-1";
  m.note = "n";
  auto added = store().add_member(m);
  ASSERT_TRUE(added) << added.error();
  EXPECT_NE(added->created_at, kOldStamp);
  EXPECT_EQ(added->created_at, added->updated_at);
  // The id is stored as the caller gave it. No last_invited_at line appears, because an unset
  // optional is left out of the file.
  EXPECT_EQ(
      slurp(home() / "members.qrb.toml"),
      "schema_version = 1\n\n[[members]]\nid = \"" + m.id +
          "\"\nname = \"Alice\"\nrole = \"owner\"\ninstance_id = \"inst-1\"\nnote = \"n\"\ncreated_at = \"" +
          added->created_at + "\"\nupdated_at = \"" + added->updated_at + "\"\n");
}

TEST_F(MemberBookTest, UpdateKeepsIdentityCreationAndInvitationAndReplacesTheRest) {
  spit(home() / "members.qrb.toml",
       "schema_version = 1\n"
       "[[members]]\nid = \"m1\"\nname = \"Alice\"\nrole = \"member\"\ninstance_id = \"i1\"\nnote = \"old\"\n"
       "last_invited_at = \"2020-01-02T00:00:00Z\"\n"
       "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n"
       "[[members]]\nid = \"m2\"\nname = \"Bob\"\nrole = \"guest\"\n"
       "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n");
  // Bob is also a taken name, so this fixes the order: the unknown id is reported before the name
  // clash.
  EXPECT_EQ(outcome(store().update_member("nope", member("Bob"))), "member not found: nope");
  EXPECT_EQ(outcome(store().update_member("m1", member("Bob"))),
            invalid("member.name", "member name already exists: `Bob`"));

  // The member keeps its own name, which must not count as a clash with itself.
  MemberProfile change = member("Alice", MemberRole::Owner);
  change.last_invited_at = "ignored";
  auto updated = store().update_member("m1", change);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->id, "m1");
  EXPECT_EQ(updated->role, MemberRole::Owner);
  // Fields the change leaves unset are cleared, not kept: "i1" and the note "old" are both gone.
  EXPECT_EQ(updated->instance_id, std::nullopt);
  EXPECT_EQ(updated->note, "");
  // The stored invitation time survives, and the "ignored" value sent with the change is dropped.
  EXPECT_EQ(updated->last_invited_at, "2020-01-02T00:00:00Z");
  EXPECT_EQ(updated->created_at, kOldStamp);
  EXPECT_NE(updated->updated_at, kOldStamp);
  auto members = store().load_members();
  ASSERT_TRUE(members) << members.error();
  EXPECT_EQ(members->at(0), *updated);
}

TEST_F(MemberBookTest, InvitationRebindsAndStampsAndRemoveReportsUnknownIds) {
  MemberProfile m = member("Alice");
  // Starts bound to another instance, so the invitation has to replace a binding and not merely
  // fill an empty one.
  m.instance_id = "other";
  ASSERT_EQ(outcome(store().add_member(m)), "ok");
  EXPECT_EQ(outcome(store().mark_member_invited("nope", "i2")), "member not found: nope");

  auto invited = store().mark_member_invited(m.id, "i2");
  ASSERT_TRUE(invited) << invited.error();
  EXPECT_EQ(invited->instance_id, "i2");
  ASSERT_TRUE(invited->last_invited_at.has_value());
  // The invitation and the update carry the same stamp, so an invitation counts as a change of the
  // record.
  EXPECT_EQ(*invited->last_invited_at, invited->updated_at);
  auto members = store().load_members();
  ASSERT_TRUE(members) << members.error();
  EXPECT_EQ(members->at(0), *invited);

  const std::string before = slurp(home() / "members.qrb.toml");
  EXPECT_EQ(outcome(store().remove_member("nope")), "member not found: nope");
  // An unknown id leaves the file as it was, byte for byte.
  EXPECT_EQ(slurp(home() / "members.qrb.toml"), before);
  ASSERT_EQ(outcome(store().remove_member(m.id)), "ok");
  // Removing the last member keeps the file and writes an explicit empty array.
  EXPECT_EQ(slurp(home() / "members.qrb.toml"), "schema_version = 1\nmembers = []\n");
}

}  // namespace
}  // namespace qrb::config
