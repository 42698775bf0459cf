// What each book's reader accepts, and the shape a loaded book is saved back in.
#include <functional>

#include "book_test_util.hpp"
#include "qrb/config/acl_book.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/config/global_config.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/config/member_book.hpp"
#include "qrb/config/network_book.hpp"
#include "qrb/config/server_book.hpp"
#include "qrb/config/service_book.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

using testing::outcome;
using BookReadingTest = testing::TempHome;

// One row per book, so that the same steps can run over all five. A failed load ends load_and_save
// with its own error, and the save is not reached.
struct BookFile {
  const char* file;
  const char* list_key;
  // Loads the book with its own load operation and saves it back.
  std::function<StoreResult<void>(const ConfigStore&)> load_and_save;
};

const BookFile kServers{"servers.qrb.toml", "servers", [](const ConfigStore& s) -> StoreResult<void> {
                          QRB_ASSIGN(ServerBook b, s.list_servers());
                          return s.save_servers(std::move(b));
                        }};
const BookFile kNetworks{"networks.qrb.toml", "networks", [](const ConfigStore& s) -> StoreResult<void> {
                           QRB_ASSIGN(std::vector<NetworkProfile> n, s.load_networks());
                           // load_networks returns only the profiles, so the book around them,
                           // version included, is put together here before saving.
                           return save_book(s, NetworkBook{.schema_version = 1, .networks = std::move(n)});
                         }};
const BookFile kMembers{"members.qrb.toml", "members", [](const ConfigStore& s) -> StoreResult<void> {
                          QRB_ASSIGN(MemberBook b, s.list_members());
                          return s.save_members(std::move(b));
                        }};
const BookFile kServices{"services.qrb.toml", "services", [](const ConfigStore& s) -> StoreResult<void> {
                           QRB_ASSIGN(ServiceBook b, s.list_services());
                           return s.save_services(std::move(b));
                         }};
// The list is called rules, not acl, so list_key cannot be derived from the file name.
const BookFile kAcl{"acl.qrb.toml", "rules", [](const ConfigStore& s) -> StoreResult<void> {
                      QRB_ASSIGN(AclBook b, s.list_acl_rules());
                      return s.save_acl(std::move(b));
                    }};
const BookFile* const kAllBooks[] = {&kServers, &kNetworks, &kMembers, &kServices, &kAcl};

// Stamps are quoted strings in these files; a bare TOML datetime for created_at is refused below.
// Loading and saving a record leaves them as they are.
constexpr const char* kStamps =
    "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n";

TEST_F(BookReadingTest, VersionRulesHoldForEveryBook) {
  for (const BookFile* b : kAllBooks) {
    const auto path = home() / b->file;
    spit(path, "");
    EXPECT_EQ(outcome(b->load_and_save(store())).rfind("toml parse error", 0), 0u) << b->file;
    spit(path, "schema_version = 2\n");
    EXPECT_EQ(outcome(b->load_and_save(store())), "schema_version 2 is not supported (expected 1)")
        << b->file;
    spit(path, "schema_version = 1\n");
    ASSERT_EQ(outcome(b->load_and_save(store())), "ok") << b->file;
    // An empty list is written as a plain key with [] straight after the version; the blank line
    // and the [[...]] header appear only when there are records.
    EXPECT_EQ(slurp(path), "schema_version = 1\n" + std::string(b->list_key) + " = []\n") << b->file;
  }
}

// A few kilobytes of brackets would overflow the parser's stack at every start; every file the
// store reads refuses them as a parse error naming the file, and the file is left as it was.
TEST_F(BookReadingTest, DeeplyNestedFilesAreParseErrorsNotCrashes) {
  const std::string nested = "schema_version = 1\nx = " + testing::repeat("[", 3000) + "\n";
  const std::string inline_tables = "schema_version = 1\nx = " + testing::repeat("{ a = ", 10000) + "\n";
  auto expect_refused = [&](const std::string& got, const fs::path& file, int column = 133) {
    EXPECT_EQ(got, "toml parse error at " + file.string() + ": recursion limit exceeded at line 2 column " +
                       std::to_string(column))
        << file;
  };
  for (const BookFile* b : kAllBooks) {
    const auto path = home() / b->file;
    spit(path, nested);
    expect_refused(outcome(b->load_and_save(store())), path);
    // Equal bytes show that the refusal came before any save.
    EXPECT_EQ(slurp(path), nested) << b->file;
  }
  const auto global = home() / "global.qrb.toml";
  spit(global, inline_tables);
  expect_refused(outcome(store().load_global()), global, 773);
  EXPECT_EQ(slurp(global), inline_tables);
  // An instance record has a file and folder of its own, and it must meet the same nesting limit
  // as the books.
  const auto profile = store().instance_file("inst1");
  fs::create_directories(profile.parent_path());
  spit(profile, nested);
  expect_refused(outcome(store().load_instance("inst1")), profile);
}

TEST_F(BookReadingTest, RecordsRoundTripWithoutUnknownKeysAndWithDefaultsFilledIn) {
  struct Case {
    const BookFile* book;
    std::string record;  // as stored by hand: unknown keys, optional keys missing
    std::string saved;   // as written back
  };
  const std::string s = kStamps;
  // The difference between record and saved is the point of each row: unknown keys go, the empty
  // member note goes, and the missing enabled of an ACL rule comes back as true in its declared
  // place, before action. Port 0 is kept as a value. [members.extra] has to come last, since keys
  // after a table header belong to that table.
  const Case cases[] = {
      {&kServers, "colour = \"red\"\nid = \"1\"\nname = \"a\"\naddr = \"tcp://h\"\n" + s,
       "id = \"1\"\nname = \"a\"\naddr = \"tcp://h\"\n" + s},
      {&kNetworks, "name = \"n\"\n" + s + "extra = [1, 2]\n", "name = \"n\"\n" + s},
      {&kMembers,
       "id = \"1\"\nname = \"a\"\nrole = \"guest\"\nnote = \"\"\n" + s + "[members.extra]\nx = 1\n",
       "id = \"1\"\nname = \"a\"\nrole = \"guest\"\n" + s},
      {&kServices,
       "id = \"1\"\nname = \"a\"\nkind = \"custom\"\ninstance_id = \"i\"\nhost = \"h\"\nport = 0\n" + s,
       "id = \"1\"\nname = \"a\"\nkind = \"custom\"\ninstance_id = \"i\"\nhost = \"h\"\nport = 0\n" + s},
      {&kAcl,
       "id = \"1\"\nname = \"a\"\naction = \"block\"\ndirection = \"out\"\nprotocol = \"any\"\n"
       "remote_cidr = \"10.0.0.0/8\"\n" +
           s,
       "id = \"1\"\nname = \"a\"\nenabled = true\naction = \"block\"\ndirection = \"out\"\nprotocol = "
       "\"any\"\n"
       "remote_cidr = \"10.0.0.0/8\"\n" +
           s},
  };
  for (const auto& c : cases) {
    const auto path = home() / c.book->file;
    const std::string header = "[[" + std::string(c.book->list_key) + "]]\n";
    // note_to_self stands before the header because a key after it would belong to the record.
    spit(path, "schema_version = 1\nnote_to_self = \"x\"\n" + header + c.record);
    ASSERT_EQ(outcome(c.book->load_and_save(store())), "ok") << c.book->file;
    EXPECT_EQ(slurp(path), "schema_version = 1\n\n" + header + c.saved) << c.book->file;
  }
}

TEST_F(BookReadingTest, WrongTypesMissingKeysAndMisspelledNamesAreRefused) {
  struct Case {
    const BookFile* book;
    std::string record;
    std::string error_prefix;
  };
  const std::string s = kStamps;
  const std::string parse = "toml parse error";
  // Both stems are incomplete: the service lacks kind and port, the rule lacks action and
  // protocol. Each row adds what it needs with one thing wrong or left out.
  const std::string service = "id = \"1\"\nname = \"a\"\ninstance_id = \"i\"\nhost = \"h\"\n";
  const std::string acl = "id = \"1\"\nname = \"a\"\ndirection = \"in\"\nremote_cidr = \"10.0.0.0/8\"\n";
  // Values of the right type can still fail: the empty cidr gets through the parser and is refused
  // as an invalid field, so it has its own message. In the other rows the parser refuses: 70000
  // and -1 do not fit a port, and enum names must match in case, so HTTP and Allow are unknown.
  const Case cases[] = {
      {&kServers, "id = \"1\"\nname = 5\naddr = \"tcp://h\"\n" + s, parse},
      {&kServers, "id = \"1\"\nname = \"a\"\naddr = { x = 1 }\n" + s, parse},
      {&kServers, "id = \"1\"\nname = \"a\"\n" + s, parse},
      {&kServers,
       "id = \"1\"\nname = \"a\"\naddr = \"tcp://h\"\ncreated_at = 2020-01-01T00:00:00Z\n"
       "updated_at = \"2020-01-01T00:00:00Z\"\n",
       parse},
      {&kNetworks, "name = \"n\"\ncidr = \"\"\n" + s,
       testing::invalid("network.cidr", "expected `a.b.c.d/len`, missing `/`")},
      {&kNetworks, "name = \"n\"\n", parse},
      {&kMembers, "id = \"1\"\nname = \"a\"\nrole = \"Owner\"\n" + s, parse},
      {&kMembers, "id = \"1\"\nname = \"a\"\n" + s, parse},
      {&kMembers, "id = \"1\"\nname = \"a\"\nrole = \"owner\"\nnote = { a = 1 }\n" + s, parse},
      {&kServices, service + "kind = \"http\"\n" + s, parse},
      {&kServices, service + "kind = \"ftp\"\nport = 21\n" + s, parse},
      {&kServices, service + "kind = \"HTTP\"\nport = 80\n" + s, parse},
      {&kServices, service + "kind = \"http\"\nport = 70000\n" + s, parse},
      {&kServices, service + "kind = \"http\"\nport = \"80\"\n" + s, parse},
      {&kAcl, acl + "action = \"Allow\"\nprotocol = \"tcp\"\n" + s, parse},
      {&kAcl, acl + "action = \"deny\"\nprotocol = \"tcp\"\n" + s, parse},
      {&kAcl, acl + "action = \"allow\"\nprotocol = \"tcp\"\nlocal_port = 70000\n" + s, parse},
      {&kAcl, acl + "action = \"allow\"\nprotocol = \"tcp\"\nlocal_port = -1\n" + s, parse},
      {&kAcl, acl + "action = \"allow\"\nprotocol = 1\n" + s, parse},
  };
  for (const auto& c : cases) {
    const auto path = home() / c.book->file;
    const std::string text = "schema_version = 1\n[[" + std::string(c.book->list_key) + "]]\n" + c.record;
    spit(path, text);
    // Only the start is compared, since the rest of a parse error names the path and position. The
    // streamed message is evaluated only when the check fails, so the book is normally loaded
    // once.
    EXPECT_EQ(outcome(c.book->load_and_save(store())).rfind(c.error_prefix, 0), 0u)
        << c.book->file << ":\n"
        << c.record << "gave " << outcome(c.book->load_and_save(store()));
    // A refused load must not reach the save, which would rewrite the file in its normal form.
    EXPECT_EQ(slurp(path), text);
  }
}

}  // namespace
}  // namespace qrb::config
