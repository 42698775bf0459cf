/*
 * Checks the servers book: the rules for a name, address and note, and the store calls that add,
 * update and remove entries in servers.qrb.toml. Rule cases change a valid profile in memory,
 * while the fixture tests call store() and then look at the returned record, the reloaded list or
 * the file text. Texts are trimmed on the way in, names are compared exactly, and the list is kept
 * sorted by name. The book must not hold the same name twice, and one that does is refused on
 * load, which stops the other operations as well.
 */
#include "qrb/config/server_book.hpp"

#include <functional>

#include "book_test_util.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

using namespace qrb::config::testing;
using ServerBookTest = testing::TempHome;

// The fields are filled by position: id, name, address, note, creation and update stamp. They are
// given as plain text, so a change in their order could still compile and mix them up.
ServerProfile valid_server() {
  return ServerProfile{
      "id-1", "Home", "tcp://1.2.3.4:11010", "", std::string(kOldStamp), std::string(kOldStamp)};
}

// The table starts from valid_server and not from create, because create trims and would hide the
// rules against blanks at either end.
TEST(ServerBookRules, EachRuleInOrderWithItsMessage) {
  const auto name = [](std::string v) { return set_field(&ServerProfile::name, v); };
  const auto addr = [](std::string v) { return set_field(&ServerProfile::addr, v); };
  std::vector<RuleCase<ServerProfile>> cases = {
      {"valid", {}, "ok"},
      {"space inside the name", name("My Home"), "ok"},
      {"empty name before a bad address",
       [](ServerProfile& s) {
         // The address is bad too, but the name rule comes first and gives the message.
         s.name = "";
         s.addr = "x";
       },
       invalid("server.name", "must not be empty")},
      {"64 characters", name(repeat("名", 64)), "ok"},
      {"65 characters", name(repeat("a", 65)), invalid("server.name", "length must be <= 64 chars")},
      {"leading blank", name(" Home"), invalid("server.name", "must not start or end with whitespace")},
      {"trailing no-break space", name("Home\u00a0"),
       invalid("server.name", "must not start or end with whitespace")},
      {"tab inside", name("Ho\tme"), invalid("server.name", "must not contain control characters")},
      {"U+0085 inside", name("Ho\u0085me"), invalid("server.name", "must not contain control characters")},
      {"DEL inside", name("Ho\x7fme"), invalid("server.name", "must not contain control characters")},
      {"udp with port", addr("udp://10.0.0.1:11010"), "ok"},
      {"path", addr("wss://h/path"), "ok"},
      {"no port", addr("tcp://h"), "ok"},
      {"odd scheme", addr("a+b-c.d://h"), "ok"},
      {"digit scheme", addr("1tcp://h"), "ok"},
      {"no separator", addr("1.2.3.4:11010"),
       invalid("server.addr", "must look like `tcp://host:port`, got `1.2.3.4:11010`")},
      {"single slash", addr("tcp:/h"),
       invalid("server.addr", "must look like `tcp://host:port`, got `tcp:/h`")},
      {"empty scheme", addr("://h"), invalid("server.addr", "bad scheme in `://h`")},
      {"underscore scheme", addr("t_p://h"), invalid("server.addr", "bad scheme in `t_p://h`")},
      {"tab in scheme", addr("t\tp://h"), invalid("server.addr", "bad scheme in `t\tp://h`")},
      {"empty host", addr("tcp://"), invalid("server.addr", "missing host in `tcp://`")},
      {"host starts with slash", addr("tcp:///h"), invalid("server.addr", "missing host in `tcp:///h`")},
      {"blank in host", addr("tcp://a b"),
       invalid("server.addr", "must not contain whitespace or control characters")},
      {"tab in host", addr("tcp://a\tb"),
       invalid("server.addr", "must not contain whitespace or control characters")},
      {"no-break space in host", addr("tcp://a\u00a0b"),
       invalid("server.addr", "must not contain whitespace or control characters")},
  };
  // Adds the shared note cases under this book's field name.
  add_note_cases(cases, "server.note");
  expect_rules(valid_server(), cases, validate_server);
}

TEST(ServerBookRules, CreateTrimsAndStampsOnce) {
  // U+3000 is a wide blank, so trimming must know Unicode space and not just ASCII.
  ServerProfile s = ServerProfile::create("\u3000 Home \t", " tcp://h:1 ");
  EXPECT_EQ(s.name, "Home");
  EXPECT_EQ(s.addr, "tcp://h:1");
  EXPECT_EQ(s.note, "");
  EXPECT_EQ(s.id.size(), 36u);
  // In the 36-character UUID text, index 14 opens the third group (8 digits, a hyphen, 4 digits, a
  // hyphen) and holds the version, here 7.
  EXPECT_EQ(s.id[14], '7');
  // One stamp is used for both fields, so a new entry never looks as if it had been changed.
  EXPECT_EQ(s.created_at, s.updated_at);
  // Each call makes a fresh id.
  EXPECT_NE(ServerProfile::create("a", "b").id, s.id);
}

TEST_F(ServerBookTest, AddTrimsChecksNamesExactlyAndCreatesTheFile) {
  auto servers = store().load_servers();
  ASSERT_TRUE(servers) << servers.error();
  EXPECT_TRUE(servers->empty());
  // Loading a missing book gives an empty list and does not create the file.
  EXPECT_FALSE(std::filesystem::exists(home() / "servers.qrb.toml"));

  auto home_server = store().add_server(" Home ", " tcp://1.2.3.4:11010 ", "  first  ");
  ASSERT_TRUE(home_server) << home_server.error();
  EXPECT_EQ(home_server->name, "Home");
  EXPECT_EQ(home_server->addr, "tcp://1.2.3.4:11010");
  EXPECT_EQ(home_server->note, "first");
  // The exact text fixes the order of the keys, and the stamps are taken from the returned record
  // because they cannot be known beforehand.
  EXPECT_EQ(slurp(home() / "servers.qrb.toml"),
            "schema_version = 1\n\n[[servers]]\nid = \"" + home_server->id +
                "\"\nname = \"Home\"\naddr = \"tcp://1.2.3.4:11010\"\nnote = \"first\"\ncreated_at = \"" +
                home_server->created_at + "\"\nupdated_at = \"" + home_server->updated_at + "\"\n");

  // The repeated name is reported before the bad address.
  EXPECT_EQ(outcome(store().add_server("Home ", "nonsense", "")),
            invalid("server.name", "server name already exists: `Home`"));
  // In lower case the name is not a repeat, so the check moves on and finds the bad address.
  EXPECT_EQ(outcome(store().add_server("home", "nonsense", "")),
            invalid("server.addr", "must look like `tcp://host:port`, got `nonsense`"));
  EXPECT_EQ(outcome(store().add_server("home", "udp://h", "")), "ok");
  // The blank is trimmed to an empty name, so the message is about emptiness and not about blanks
  // at the ends.
  EXPECT_EQ(outcome(store().add_server(" ", "udp://h", "")), invalid("server.name", "must not be empty"));

  auto all = store().list_servers();
  ASSERT_TRUE(all) << all.error();
  // Two of the five adds succeeded, and the three refused ones left no trace.
  ASSERT_EQ(all->servers.size(), 2u);
  EXPECT_EQ(all->servers[0].name, "Home");  // sorted: upper-case letters sort first
  EXPECT_EQ(all->servers[1].name, "home");
}

TEST_F(ServerBookTest, UpdateKeepsIdentityAndReplacesEveryText) {
  spit(home() / "servers.qrb.toml",
       "schema_version = 1\n"
       "[[servers]]\nid = \"a\"\nname = \"Alpha\"\naddr = \"tcp://a\"\nnote = \"old\"\n"
       "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n"
       "[[servers]]\nid = \"b\"\nname = \"Beta\"\naddr = \"tcp://b\"\n"
       "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n");
  // An unknown id is reported before the name is compared.
  EXPECT_EQ(outcome(store().update_server("zz", "Beta", "tcp://a", "")), "server not found: zz");
  // The name is trimmed before it is compared, so blanks cannot be used to store a second Beta.
  EXPECT_EQ(outcome(store().update_server("a", " Beta ", "tcp://a", "")),
            invalid("server.name", "server name already exists: `Beta`"));
  // Keeping its own name is no clash for an entry, so the check gets as far as the address.
  EXPECT_EQ(outcome(store().update_server("a", "Alpha", "tcp:/a", "")),
            invalid("server.addr", "must look like `tcp://host:port`, got `tcp:/a`"));

  auto updated = store().update_server("a", " Alpha ", " udp://a:2 ", " ");
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->id, "a");
  EXPECT_EQ(updated->created_at, kOldStamp);
  EXPECT_NE(updated->updated_at, kOldStamp);
  EXPECT_EQ(updated->addr, "udp://a:2");
  // The blank note replaces "old" with an empty one, and the last check shows that an empty note
  // is not written at all.
  EXPECT_EQ(updated->note, "");
  auto servers = store().load_servers();
  ASSERT_TRUE(servers) << servers.error();
  // What update returns is the record that was stored, and Alpha still sorts ahead of Beta.
  EXPECT_EQ(servers->at(0), *updated);
  EXPECT_EQ(slurp(home() / "servers.qrb.toml").find("note"), std::string::npos);
}

// Ids are not required to be unique on load. An update changes the first entry with the id, while
// a removal takes them all.
TEST_F(ServerBookTest, RemoveDeletesEveryCopyOfTheIdAndUnknownIdsWriteNothing) {
  const std::string text =
      "schema_version = 1\n"
      "[[servers]]\nid = \"same\"\nname = \"one\"\naddr = \"tcp://a\"\n"
      "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n"
      "[[servers]]\nid = \"same\"\nname = \"two\"\naddr = \"tcp://b\"\n"
      "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n";
  spit(home() / "servers.qrb.toml", text);
  EXPECT_EQ(outcome(store().remove_server("nope")), "server not found: nope");
  // The hand-written text would look different after a save, so equality shows that nothing was
  // written.
  EXPECT_EQ(slurp(home() / "servers.qrb.toml"), text);

  auto updated = store().update_server("same", "uno", "tcp://a", "");  // the first of the two
  ASSERT_TRUE(updated) << updated.error();
  auto servers = store().load_servers();
  ASSERT_TRUE(servers) << servers.error();
  // After the rename the book is sorted again: "two" comes before "uno", so the changed entry has
  // moved to second place.
  EXPECT_EQ(servers->at(0).name, "two");
  EXPECT_EQ(servers->at(1).name, "uno");

  ASSERT_EQ(outcome(store().remove_server("same")), "ok");
  // The emptied book stays on disk with an explicit empty array.
  EXPECT_EQ(slurp(home() / "servers.qrb.toml"), "schema_version = 1\nservers = []\n");
}

TEST_F(ServerBookTest, StoredDuplicateBlocksEveryOperation) {
  // Entries 1 and 3 share the name "a". The "A" between them does not count as a repeat, and it
  // shows that the two need not be neighbours to be found.
  spit(home() / "servers.qrb.toml",
       "schema_version = 1\n"
       "[[servers]]\nid = \"1\"\nname = \"a\"\naddr = \"tcp://a\"\n"
       "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n"
       "[[servers]]\nid = \"2\"\nname = \"A\"\naddr = \"tcp://a\"\n"
       "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n"
       "[[servers]]\nid = \"3\"\nname = \"a\"\naddr = \"tcp://a\"\n"
       "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n");
  const std::string dup = invalid("server.name", "duplicate server name: `a`");
  EXPECT_EQ(outcome(store().load_servers()), dup);
  EXPECT_EQ(outcome(store().add_server("b", "tcp://b", "")), dup);
  // The new name would end the clash, but the stored book is checked before the change is applied.
  EXPECT_EQ(outcome(store().update_server("1", "b", "tcp://b", "")), dup);
  // Removing one of the pair is refused for the same reason, so such a file has to be corrected by
  // hand.
  EXPECT_EQ(outcome(store().remove_server("1")), dup);
}

}  // namespace
}  // namespace qrb::config
