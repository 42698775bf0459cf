// The shared book path, exercised through a small book declared here.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "qrb/config/book.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/config/server_book.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

enum class Flavour { Plain, Fancy };

struct Item {
  std::string id;
  std::string name;
  Flavour flavour = Flavour::Plain;
  std::optional<std::string> note;
};

struct ItemBook {
  std::uint32_t schema_version = 1;
  std::vector<Item> items;
};

}  // namespace
}  // namespace qrb::config

QRB_ENUM_NAMES(qrb::config::Flavour, "plain", "fancy");
// Without kDefaulted a key must be present, so an item lacking name is a parse error. A missing
// flavour falls back to Plain, and note may be absent because it is optional.
QRB_FIELDS(qrb::config::Item, field("id", &Item::id), field("name", &Item::name),
           field("flavour", &Item::flavour, kDefaulted), field("note", &Item::note));
// schema_version has no default on reading, although the struct starts at 1: a file that omits it
// is refused, while one that omits items still loads.
QRB_FIELDS(qrb::config::ItemBook, field("schema_version", &ItemBook::schema_version),
           field("items", &ItemBook::items, kDefaulted));

// Supplies what the book functions need for this type: the file name, the list that holds the
// records, the check and the sort order.
template <>
struct qrb::config::BookTraits<qrb::config::ItemBook> {
  static constexpr std::string_view file_name = "items.qrb.toml";
  static constexpr auto records = &ItemBook::items;
  static StoreResult<void> validate(const ItemBook& b) {
    // The checker is told NameKind::Server, so errors speak of server.name although these are
    // items. Two records with empty names report the empty name, not the duplicate.
    return validate_unique_records(b.items, NameKind::Server, [](const Item& i) -> StoreResult<void> {
      if (i.name.empty()) return fail(StoreError::invalid_field("server.name", "must not be empty"));
      return {};
    });
  }
  // Plain byte order: "B" (66) sorts before "b" (98).
  static bool before(const Item& a, const Item& b) { return a.name < b.name; }
};

namespace qrb::config {
namespace {

namespace fs = std::filesystem;
using BookFileTest = testing::TempHome;

TEST_F(BookFileTest, MissingBookLoadsEmptyAndStaysMissing) {
  auto book = load_book<ItemBook>(store());
  ASSERT_TRUE(book) << book.error();
  EXPECT_TRUE(book->items.empty());
  // Loading must not create the home folder, let alone the file.
  EXPECT_FALSE(std::filesystem::exists(home()));
}

TEST_F(BookFileTest, ReadingRulesTable) {
  struct Case {
    const char* text;
    const char* error_prefix;  // nullptr: loads
  };
  // A wrong shape (missing name, flavour of another type or spelling) fails in the parser; an
  // empty or repeated name gets past it and fails as an invalid field. Names that differ only in
  // case, a and A, are not duplicates.
  const Case cases[] = {
      {"schema_version = 1\n", nullptr},
      {"schema_version = 2\n[[items]]\nid = \"1\"\nname = \"a\"\n",
       "schema_version 2 is not supported (expected 1)"},
      {"[[items]]\nid = \"1\"\nname = \"a\"\n", "toml parse error at "},
      {"schema_version = 1\n[[items]]\nid = \"1\"\n", "toml parse error at "},
      {"schema_version = 1\n[[items]]\nid = \"1\"\nname = \"a\"\nflavour = \"Fancy\"\n",
       "toml parse error at "},
      {"schema_version = 1\n[[items]]\nid = \"1\"\nname = \"a\"\nflavour = 1\n", "toml parse error at "},
      {"schema_version = 1\n[[items]]\nid = \"1\"\nname = \"a\"\n[[items]]\nid = \"2\"\nname = \"A\"\n",
       nullptr},
      {"schema_version = 1\n[[items]]\nid = \"1\"\nname = \"a\"\n[[items]]\nid = \"2\"\nname = \"a\"\n",
       "invalid field `server.name`: duplicate server name: `a`"},
      {"schema_version = 1\n[[items]]\nid = \"1\"\nname = \"\"\n[[items]]\nid = \"2\"\nname = \"\"\n",
       "invalid field `server.name`: must not be empty"},
  };
  for (const auto& c : cases) {
    spit(home() / "items.qrb.toml", c.text);
    auto book = load_book<ItemBook>(store());
    if (!c.error_prefix) {
      EXPECT_TRUE(book) << c.text << book.error();
      continue;
    }
    ASSERT_FALSE(book) << c.text;
    EXPECT_EQ(book.error().to_string().rfind(c.error_prefix, 0), 0u) << c.text << " gave " << book.error();
  }
}

TEST_F(BookFileTest, SaveSortsStablyDropsUnknownKeysAndOmitsAbsentNote) {
  // extra and colour have no declared field, so saving drops them, and the missing flavour is
  // written out as its default. Sorting by name moves "B" ahead of "b".
  spit(home() / "items.qrb.toml",
       "schema_version = 1\nextra = 5\n[[items]]\nid = \"2\"\nname = \"b\"\ncolour = \"red\"\n"
       "[[items]]\nid = \"1\"\nname = \"B\"\nnote = \"n\"\n");
  auto book = load_book<ItemBook>(store());
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->items[0].id, "2");  // file order until the next save
  ASSERT_TRUE(save_book(store(), *book));
  EXPECT_EQ(slurp(home() / "items.qrb.toml"),
            "schema_version = 1\n\n[[items]]\nid = \"1\"\nname = \"B\"\nflavour = \"plain\"\nnote = \"n\"\n"
            "\n[[items]]\nid = \"2\"\nname = \"b\"\nflavour = \"plain\"\n");
}

TEST_F(BookFileTest, FailedSaveKeepsFileAndReadOnlyTargetIsReplaced) {
  ItemBook good;
  good.items.push_back({"1", "a", Flavour::Fancy, std::nullopt});
  ASSERT_TRUE(save_book(store(), good));
  auto path = home() / "items.qrb.toml";
  const std::string before = slurp(path);
  ItemBook bad = good;
  // Version 3 is refused on saving too, and the refusal must leave the bytes on disk unchanged.
  bad.schema_version = 3;
  EXPECT_FALSE(save_book(store(), bad));
  EXPECT_EQ(slurp(path), before);

  // Replacing a file by rename needs write permission on the folder, not on the old file, so mode
  // 0444 does not block the save. The new file brings its own mode, which is why a write bit is
  // back afterwards.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  good.items[0].name = "c";
  ASSERT_TRUE(save_book(store(), good));
  struct stat now {};
  ASSERT_EQ(::stat(path.c_str(), &now), 0);
  EXPECT_NE(now.st_mode & 0222, 0u);
  EXPECT_NE(slurp(path).find("name = \"c\""), std::string::npos);
  EXPECT_EQ(entries(home()), std::set<std::string>{"items.qrb.toml"});
}

TEST_F(BookFileTest, WriteAtomicCreatesTheFolderSetsTheModeAndLeavesNothingBeside) {
  for (const char* name : {"servers.qrb.toml", "core.toml", "plain"}) {
    fs::path target = home() / "sub" / name;
    ASSERT_TRUE(write_atomic(target, "new", platform::kPrivateFileMode, home()));
    EXPECT_EQ(slurp(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_EQ(entries(home() / "sub"), (std::set<std::string>{"core.toml", "plain", "servers.qrb.toml"}));
  // A folder where the file belongs is reported with the target's path; it survives untouched.
  fs::path target = home() / "sub" / "keep.toml";
  // A file cannot be renamed over a folder, so this write must fail and also clear away its
  // temporary file: the listing below gains only the folder itself.
  fs::create_directories(target / "inside");
  auto r = write_atomic(target, "new", 0644, home());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), StoreError::Kind::Io);
  EXPECT_EQ(r.error().path(), target.string());
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(entries(home() / "sub"),
            (std::set<std::string>{"core.toml", "keep.toml", "plain", "servers.qrb.toml"}));
}

// Changes from outside one lock (threads here, a second program on the same home below) may
// overtake each other, but each rename puts a whole book in place: it always parses and every
// later change is accepted, and no temporary file is left behind.
TEST_F(BookFileTest, ConcurrentWritersNeverLeaveAnUnreadableBook) {
  ASSERT_TRUE(store().ensure_layout());
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < 8; ++w)
      writers.emplace_back([&, w] {
        // Round, writer and step make every name unique, as in 0-3-5, so no add can be refused as
        // a duplicate.
        for (int k = 0; k < 6; ++k)
          if (!store().add_server(std::to_string(round) + "-" + std::to_string(w) + "-" + std::to_string(k),
                                  "tcp://h:1", ""))
            ++failures;
      });
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures, 0) << "round " << round;
    auto book = store().list_servers();
    ASSERT_TRUE(book) << "round " << round << ": " << book.error();
    // The size is not compared with the 48 adds of a round, since a writer that saves a list it
    // read earlier can drop another's entry.
    EXPECT_FALSE(book->servers.empty());
  }
  EXPECT_TRUE(store().add_server("after", "tcp://h:1", ""));
  for (const auto& name : entries(home())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(BookFileTest, TwoProcessesChangingOneBookNeverLeaveItUnreadable) {
  ASSERT_TRUE(store().ensure_layout());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status alone. _exit skips destructors and exit handlers, so
  // the child does not run on into the test framework with its copy of the parent's state.
  if (child == 0) {
    int bad = 0;
    for (int k = 0; k < 30; ++k)
      if (!store().add_server("child" + std::to_string(k), "tcp://h:1", "")) ++bad;
    ::_exit(bad == 0 ? 0 : 1);
  }
  int failures = 0;
  for (int k = 0; k < 30; ++k)
    if (!store().add_server("parent" + std::to_string(k), "tcp://h:1", "")) ++failures;
  int status = 0;
  // Both writers are finished once the child is reaped, so the book read below is the final one.
  // WEXITSTATUS has a meaning only when WIFEXITED holds, hence the order of the test.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(failures, 0);
  auto book = store().list_servers();
  ASSERT_TRUE(book) << book.error();
  EXPECT_FALSE(book->servers.empty());
  for (const auto& name : entries(home())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(BookFileTest, CoreConfigIsPrivateReadOnlyAndBuilderFailureWritesNothing) {
  InstanceConfig cfg;
  cfg.id = "inst1";
  std::string seen_secret;
  // The builder turns the config, the secret and a stamp into the file's text. This one copies the
  // secret out of its string_view, so the check after the loop does not depend on how long the
  // view lives.
  CoreDocBuilder builder = [&](const InstanceConfig& c, std::string_view secret, std::string_view stamp) {
    seen_secret = secret;
    return StoreResult<std::string>("# " + c.id + " " + std::string(stamp) + "\n");
  };
  // The second round writes over the 0400 file left by the first, so the read-only mode must not
  // stop a rewrite.
  for (int round = 0; round < 2; ++round) {
    auto path = store().write_core_config(cfg, "s3cret", builder);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, store().core_file("inst1"));
    struct stat st {};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
    ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(seen_secret, "s3cret");
  cfg.id = "inst2";
  // The builder's error must come back unchanged, and no file for inst2 may appear.
  CoreDocBuilder failing = [](const InstanceConfig&, std::string_view, std::string_view) {
    return StoreResult<std::string>(fail(StoreError::invalid_field("name", "bad")));
  };
  auto r = store().write_core_config(cfg, "x", failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "invalid field `name`: bad");
  EXPECT_FALSE(std::filesystem::exists(store().core_file("inst2")));
}

TEST_F(BookFileTest, EnsureLayoutIsIdempotentAndNamesTheFailingFolder) {
  ASSERT_TRUE(store().ensure_layout());
  ASSERT_TRUE(store().ensure_layout());
  EXPECT_FALSE(std::filesystem::exists(home() / "logs"));
  // remove deletes only an empty folder, so this relies on ensure_layout putting nothing in
  // runtime. A file of the same name then blocks the folder, and the error must carry that path,
  // not the home's.
  std::filesystem::remove(home() / "runtime");
  spit(home() / "runtime", "not a folder");
  auto r = store().ensure_layout();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path(), (home() / "runtime").string());
}

}  // namespace
}  // namespace qrb::config
