// The shared book path, exercised through a small book declared here.
#include <sys/stat.h>

#include "qrb/config/book.hpp"
#include "qrb/config/instance_config.hpp"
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
QRB_FIELDS(qrb::config::Item, field("id", &Item::id), field("name", &Item::name),
           field("flavour", &Item::flavour, kDefaulted), field("note", &Item::note));
QRB_FIELDS(qrb::config::ItemBook, field("schema_version", &ItemBook::schema_version),
           field("items", &ItemBook::items, kDefaulted));

template <>
struct qrb::config::BookTraits<qrb::config::ItemBook> {
  static constexpr std::string_view file_name = "items.qrb.toml";
  static constexpr auto records = &ItemBook::items;
  static StoreResult<void> validate(const ItemBook& b) {
    return validate_unique_records(b.items, NameKind::Server, [](const Item& i) -> StoreResult<void> {
      if (i.name.empty()) return fail(StoreError::invalid_field("server.name", "must not be empty"));
      return {};
    });
  }
  static bool before(const Item& a, const Item& b) { return a.name < b.name; }
};

namespace qrb::config {
namespace {

using BookFileTest = testing::TempHome;

TEST_F(BookFileTest, MissingBookLoadsEmptyAndStaysMissing) {
  auto book = load_book<ItemBook>(store());
  ASSERT_TRUE(book) << book.error();
  EXPECT_TRUE(book->items.empty());
  EXPECT_FALSE(std::filesystem::exists(home()));
}

TEST_F(BookFileTest, ReadingRulesTable) {
  struct Case {
    const char* text;
    const char* error_prefix;  // nullptr: loads
  };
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
  bad.schema_version = 3;
  EXPECT_FALSE(save_book(store(), bad));
  EXPECT_EQ(slurp(path), before);

  ASSERT_FALSE(platform::set_readonly(path));
  good.items[0].name = "c";
  ASSERT_TRUE(save_book(store(), good));
  std::error_code ec;
  EXPECT_FALSE(platform::is_readonly(path, ec));
  EXPECT_NE(slurp(path).find("name = \"c\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home() / "items.qrb.tmp"));
}

TEST_F(BookFileTest, WriteAtomicTempNamesAndModes) {
  struct Case {
    const char* target;
    const char* tmp;
  };
  const Case cases[] = {
      {"servers.qrb.toml", "servers.qrb.tmp"}, {"core.toml", "core.tmp"}, {"plain", "plain.tmp"}};
  for (const auto& c : cases) {
    fs::path target = home() / "sub" / c.target;
    // A leftover temporary file from an interrupted write is simply overwritten.
    spit(home() / "sub" / c.tmp, "stale");
    ASSERT_TRUE(write_atomic(target, "new", platform::kPrivateFileMode));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_FALSE(std::filesystem::exists(home() / "sub" / c.tmp)) << c.tmp;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.target;
  }
  // A temporary file that cannot be created is reported with its own path; the target survives.
  fs::path target = home() / "sub" / "keep.toml";
  ASSERT_TRUE(write_atomic(target, "old"));
  std::filesystem::create_directory(home() / "sub" / "keep.tmp");
  auto r = write_atomic(target, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), StoreError::Kind::Io);
  EXPECT_NE(r.error().path().find("keep.tmp"), std::string::npos);
  EXPECT_EQ(slurp(target), "old");
}

TEST_F(BookFileTest, CoreConfigIsPrivateReadOnlyAndBuilderFailureWritesNothing) {
  InstanceConfig cfg;
  cfg.id = "inst1";
  std::string seen_secret;
  CoreDocBuilder builder = [&](const InstanceConfig& c, std::string_view secret, std::string_view stamp) {
    seen_secret = secret;
    return StoreResult<std::string>("# " + c.id + " " + std::string(stamp) + "\n");
  };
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
  std::filesystem::remove(home() / "runtime");
  spit(home() / "runtime", "not a folder");
  auto r = store().ensure_layout();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path(), (home() / "runtime").string());
}

}  // namespace
}  // namespace qrb::config
