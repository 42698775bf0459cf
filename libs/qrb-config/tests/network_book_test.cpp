/*
 * Checks the networks book: the rules for a single profile, and upsert_network, which adds a
 * network or changes the one that already has that exact name. The rule table changes a valid
 * profile in memory, while the fixture tests write through store() and then read back the list or
 * the text of networks.qrb.toml. Three kinds of fault can meet in one upsert, and the tests pin
 * their order: the range argument first, then the stored book, then the name and note.
 */
#include "qrb/config/network_book.hpp"

#include <functional>

#include "book_test_util.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

using namespace qrb::config::testing;
using NetworkBookTest = testing::TempHome;

// The rules run in the order name, note, range, and the first one broken gives the message. Two
// rows break two rules at once to fix that order.
TEST(NetworkBookRules, EachRuleInOrderWithItsMessage) {
  const auto name = [](std::string v) { return set_field(&NetworkProfile::name, v); };
  const auto cidr = [](std::optional<std::string> v) { return set_field(&NetworkProfile::cidr, v); };
  std::vector<RuleCase<NetworkProfile>> cases = {
      {"valid", {}, "ok"},
      {"empty name before a long note",
       [](NetworkProfile& n) {
         n.name = "";
         n.note = repeat("x", 300);
       },
       invalid("network.name", "must not be empty")},
      {"64 characters", name(repeat("网", 64)), "ok"},
      {"65 characters", name(repeat("a", 65)), invalid("network.name", "length must be <= 64 chars")},
      {"trailing blank", name("office "), invalid("network.name", "must not start or end with whitespace")},
      {"line feed inside", name("off\nice"), invalid("network.name", "must not contain control characters")},
      {"note before range",
       [](NetworkProfile& n) {
         // One character over the limit of 200, together with a bad range that must stay
         // unreported.
         n.note = repeat("x", 201);
         n.cidr = "x";
       },
       invalid("network.note", "length must be <= 200 chars")},
      {"no range", cidr(std::nullopt), "ok"},
      {"range", cidr("10.1.0.0/16"), "ok"},
      {"empty range", cidr(""), invalid("network.cidr", "expected `a.b.c.d/len`, missing `/`")},
      {"host bits", cidr("10.1.0.1/16"),
       invalid("network.cidr", "`10.1.0.1/16` has host bits set (did you mean a network address?)")},
  };
  add_note_cases(cases, "network.note");
  expect_rules(NetworkProfile::create("office"), cases, validate_network);
}

TEST_F(NetworkBookTest, UpsertInsertsThenReplacesByExactName) {
  // A missing file reads as an empty book, and reading does not create it.
  auto none = store().load_networks();
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(std::filesystem::exists(home() / "networks.qrb.toml"));

  // Name, note and range are trimmed before they are checked, so blanks around the name do not
  // trip the rule against them.
  auto first = store().upsert_network(" office ", " hello ", std::string_view(" 10.1.0.0/16 "));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->name, "office");
  EXPECT_EQ(first->note, "hello");
  EXPECT_EQ(first->cidr, "10.1.0.0/16");
  EXPECT_EQ(first->created_at, first->updated_at);
  EXPECT_EQ(
      slurp(home() / "networks.qrb.toml"),
      "schema_version = 1\n\n[[networks]]\nname = \"office\"\nnote = \"hello\"\ncidr = \"10.1.0.0/16\"\n"
      "created_at = \"" +
          first->created_at + "\"\nupdated_at = \"" + first->updated_at + "\"\n");

  // Differs from "office" in case, so this inserts a second network and does not change the first.
  ASSERT_EQ(outcome(store().upsert_network("Office", "", std::nullopt)), "ok");
  // A blank range clears the stored one, and an empty note clears the note.
  auto again = store().upsert_network("office", "", std::string_view("  "));
  ASSERT_TRUE(again) << again.error();
  // The creation stamp carries over, which shows that the entry was replaced in place and not
  // added anew.
  EXPECT_EQ(again->created_at, first->created_at);
  EXPECT_EQ(again->cidr, std::nullopt);
  auto all = store().load_networks();
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 2u);
  // The list is sorted by bytes, so the capital O (0x4F) comes before the small o (0x6F), although
  // it was inserted later.
  EXPECT_EQ(all->at(0).name, "Office");
  EXPECT_EQ(all->at(1), *again);
  // A cleared range leaves no key behind, not even one with an empty value.
  EXPECT_EQ(slurp(home() / "networks.qrb.toml").find("cidr"), std::string::npos);
}

TEST_F(NetworkBookTest, BadRangeIsReportedBeforeTheStoredBookOrTheName) {
  // The file is broken and the name below is one character too long, so the first call meets three
  // faults and must report the range.
  spit(home() / "networks.qrb.toml", "not toml at all [");
  EXPECT_EQ(outcome(store().upsert_network(repeat("a", 65), "", std::string_view("10.1.0.1/16"))),
            invalid("network.cidr", "`10.1.0.1/16` has host bits set (did you mean a network address?)"));
  // With the range out of the way the broken file is next. Searching backwards from position 0
  // tests that the message starts with this text.
  EXPECT_EQ(outcome(store().upsert_network("a", "", std::nullopt)).rfind("toml parse error", 0), 0u);

  // Without the file the book is empty, which lets the name and note rules be reached.
  std::filesystem::remove(home() / "networks.qrb.toml");
  EXPECT_EQ(outcome(store().upsert_network(repeat("a", 65), "", std::nullopt)),
            invalid("network.name", "length must be <= 64 chars"));
  EXPECT_EQ(outcome(store().upsert_network("a", repeat("n", 201), std::nullopt)),
            invalid("network.note", "length must be <= 200 chars"));
  EXPECT_FALSE(std::filesystem::exists(home() / "networks.qrb.toml"));
}

// Two networks of the same name are accepted on load, and an upsert touches the first in file
// order.
TEST_F(NetworkBookTest, RepeatedNamesLoadAndTheFirstIsChangedKeepingOrder) {
  spit(home() / "networks.qrb.toml",
       "schema_version = 1\n"
       "[[networks]]\nname = \"b\"\nnote = \"first\"\n"
       "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n"
       "[[networks]]\nname = \"a\"\n"
       "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n"
       "[[networks]]\nname = \"b\"\nnote = \"second\"\n"
       "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n");
  ASSERT_EQ(outcome(store().upsert_network("b", "changed", std::nullopt)), "ok");
  auto all = store().load_networks();
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 3u);
  // Saving sorts by name and keeps equal names in their former order, so b, a, b becomes a, b, b
  // with the changed entry still ahead of its twin.
  EXPECT_EQ(all->at(0).name, "a");
  EXPECT_EQ(all->at(1).note, "changed");
  EXPECT_NE(all->at(1).updated_at, kOldStamp);
  EXPECT_EQ(all->at(1).created_at, kOldStamp);
  EXPECT_EQ(all->at(2).note, "second");
  // The twin keeps its old stamp, so it was not rewritten along with the first.
  EXPECT_EQ(all->at(2).updated_at, kOldStamp);
}

}  // namespace
}  // namespace qrb::config
