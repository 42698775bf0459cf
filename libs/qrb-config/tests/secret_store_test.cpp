// Secret references and the secret files under secrets/.
#include "qrb/config/secret_store.hpp"

#include <sys/stat.h>

#include "qrb/config/config_store.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

namespace fs = std::filesystem;

// Fixes how a reference is split and judged. The text is cut at the first colon, so "dpapi:a:b"
// has the key "a:b", which is refused. The key is checked before the scheme, so "foo:" complains
// about its key. Schemes are case-sensitive and nothing is trimmed.
TEST(SecretRefTest, ParseAndPrint) {
  struct Case {
    std::string text;
    const char* reason;  // nullptr: parses and prints back unchanged
  };
  const char* kKey = "key must match [A-Za-z0-9_-]{1,64}";
  const Case cases[] = {
      {"dpapi:abc", nullptr},
      {"plain:abc", nullptr},
      {"dpapi:" + std::string(64, 'k'), nullptr},
      {"dpapi:A-z_9", nullptr},
      {"abc", "expected `<scheme>:<key>`"},
      {"", "expected `<scheme>:<key>`"},
      {"dpapi:", kKey},
      {"dpapi:a b", kKey},
      {"dpapi:" + std::string(65, 'k'), kKey},
      {"dpapi:a:b", kKey},
      {"dpapi:节点", kKey},
      {"dpapi:../x", kKey},
      {"foo:", kKey},
      {"DPAPI:abc", "unknown scheme `DPAPI`"},
      {":abc", "unknown scheme ``"},
      {" dpapi:abc", "unknown scheme ` dpapi`"},
  };
  for (const auto& c : cases) {
    auto r = SecretRef::parse(c.text);
    if (!c.reason) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      // An accepted reference must print back to exactly the text it came from.
      EXPECT_EQ(r->fmt(), c.text);
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), StoreError::Kind::SecretUnresolved);
    // The error carries the whole input, not just the part that was wrong.
    EXPECT_EQ(r.error().reference(), c.text);
    EXPECT_EQ(r.error().detail(), c.reason) << c.text;
  }
  EXPECT_EQ(SecretRef::parse("plain:x")->scheme, SecretScheme::Plain);
}

// Gives each test a store whose key file lies beside the home and not inside it. Tests that need a
// different key ask store() for a second secret store.
class SecretStoreTest : public testing::TempHome {
 protected:
  void SetUp() override {
    // The base setup has to run first, since root_ and store() are used on the next line.
    TempHome::SetUp();
    secrets_ = store().secret_store(key_file());
  }
  fs::path key_file() const { return root_ / "user-data/quorbel/secret.key"; }
  // Mirrors the layout on disk: one file per key, named after the key. Tests use it to damage or
  // inspect the blob behind the store's back.
  fs::path file(const std::string& key) const { return home() / "secrets" / (key + ".dpapi"); }
  // Turns success and failure into one string, so a single comparison checks both the outcome and
  // the secret or the error detail.
  std::string reason(const StoreResult<std::string>& r) const { return r ? "ok: " + *r : r.error().detail(); }

  std::unique_ptr<SecretStore> secrets_;
};

SecretRef dpapi(std::string key) { return SecretRef{SecretScheme::Dpapi, std::move(key)}; }

TEST_F(SecretStoreTest, PutWritesLowerHexAndGetReadsItBack) {
  // The blanks around the secret must survive, as a pass phrase may contain them.
  auto ref = secrets_->put("k1", "  pass phrase  ");
  ASSERT_TRUE(ref) << ref.error();
  EXPECT_EQ(ref->fmt(), "dpapi:k1");
  std::string hex = slurp(file("k1"));
  EXPECT_FALSE(hex.empty());
  // Each byte takes two hex digits, so the length must be even.
  EXPECT_EQ(hex.size() % 2, 0u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(hex.find("pass"), std::string::npos);
  EXPECT_EQ(reason(secrets_->get(*ref)), "ok:   pass phrase  ");
  // The scheme plays no part in finding the file: a plain reference with the same key reads the
  // same secret.
  EXPECT_EQ(reason(secrets_->get(SecretRef{SecretScheme::Plain, "k1"})), "ok:   pass phrase  ");
  struct stat st {};
  ASSERT_EQ(::stat(file("k1").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: owner only for the file, and
  // likewise 0700 for the folder below.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((home() / "secrets").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The key lives outside the profile folder, so a copied profile carries no key.
  EXPECT_TRUE(fs::exists(key_file()));
  for (const auto& e : fs::recursive_directory_iterator(home()))
    EXPECT_EQ(e.path().filename().string().find("key"), std::string::npos) << e.path();
  EXPECT_TRUE(secrets_->is_weak());
  // Replacing keeps one file holding the new secret.
  ASSERT_TRUE(secrets_->put("k1", "second"));
  // The reference from the first put still works, because it holds the key and not the content.
  EXPECT_EQ(reason(secrets_->get(*ref)), "ok: second");
}

// Every row replaces the blob by hand, and the prefix of the result tells which stage refused it:
// reading, hex decoding or unprotecting. Blanks around the hex are dropped, but one inside is an
// error.
TEST_F(SecretStoreTest, FileFaults) {
  ASSERT_TRUE(secrets_->put("k1", "s3cret"));
  const std::string good = slurp(file("k1"));
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string tampered = good;
  // The last digit is swapped for another valid one, so decoding succeeds and the damage has to be
  // caught when unprotecting.
  tampered[tampered.size() - 1] = tampered.back() == '0' ? '1' : '0';
  std::string wrong_version = good;
  // Changes the second hex digit, which is the lower half of the first byte. A 1 becomes 2 and
  // anything else becomes 1, so the value surely differs.
  wrong_version[1] = wrong_version[1] == '1' ? '2' : '1';
  struct Case {
    const char* what;
    // An empty string and nullopt are separate cases: an empty file reads and decodes but cannot
    // be unprotected, while a missing one fails at reading.
    std::optional<std::string> content;  // nullopt: no file
    const char* prefix;
  };
  const Case cases[] = {
      {"trailing line break", good + "\r\n", "ok: s3cret"},
      {"surrounding unicode space", "\u3000 " + good + "\t", "ok: s3cret"},
      {"upper case", upper, "ok: s3cret"},
      {"odd digits", good.substr(1), "decode: "},
      {"not hex", "zz" + good, "decode: "},
      {"space inside", good.substr(0, 4) + " " + good.substr(4), "decode: "},
      {"empty file", "", "CryptUnprotectData failed: "},
      {"tampered", tampered, "CryptUnprotectData failed: "},
      {"unknown version", wrong_version, "CryptUnprotectData failed: "},
      {"truncated", good.substr(0, 40), "CryptUnprotectData failed: "},
      {"not utf-8", "\xff\xfe", "read: "},
      {"missing", std::nullopt, "read: "},
  };
  for (const auto& c : cases) {
    // Clears the file of the previous row, so that the missing case really finds none.
    fs::remove(file("k1"));
    if (c.content) spit(file("k1"), *c.content);
    auto r = secrets_->get(dpapi("k1"));
    EXPECT_EQ(reason(r).rfind(c.prefix, 0), 0u) << c.what << " gave " << reason(r);
    if (!r) {
      // Errors from get name the printed reference, scheme included.
      EXPECT_EQ(r.error().reference(), "dpapi:k1") << c.what;
    }
  }
}

TEST_F(SecretStoreTest, AWideModeIsNarrowedAndALinkIsNotFollowed) {
  ASSERT_TRUE(secrets_->put("k1", "s3cret"));
  // Opens the file to group and others, as a careless copy might.
  fs::permissions(file("k1"), static_cast<fs::perms>(0644));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(reason(secrets_->get(dpapi("k1"))), "ok: s3cret");
  // The first read has already narrowed the mode, so the second must have nothing left to log.
  EXPECT_EQ(reason(secrets_->get(dpapi("k1"))), "ok: s3cret");
  const std::string said = ::testing::internal::GetCapturedStderr();
  struct stat st {};
  ASSERT_EQ(::stat(file("k1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // First and last hit at the same place means one mention at most. Two misses would be equal too,
  // so the next check is needed to prove there is one.
  EXPECT_EQ(said.find(file("k1").string()), said.rfind(file("k1").string())) << "logged once: " << said;
  EXPECT_NE(said.find(file("k1").string()), std::string::npos) << said;

  // The link leads to the intact blob, so the failure can come from nothing but the link. The
  // expected text is the system's message for ELOOP.
  fs::rename(file("k1"), root_ / "elsewhere.dpapi");
  fs::create_symlink(root_ / "elsewhere.dpapi", file("k1"));
  EXPECT_EQ(reason(secrets_->get(dpapi("k1"))).rfind("read: Too many levels of symbolic links", 0), 0u)
      << reason(secrets_->get(dpapi("k1")));
}

// Both stores share the secrets folder of the home and differ in their key file alone, so each
// finds the other's blob but cannot open it.
TEST_F(SecretStoreTest, ForeignBlobAndForeignKey) {
  // A blob made with another user's key, and our blob read with another key.
  auto other = store().secret_store(root_ / "other-user/secret.key");
  ASSERT_TRUE(other->put("theirs", "x"));
  auto r = secrets_->get(dpapi("theirs"));
  ASSERT_FALSE(r);
  // The failure comes from unprotecting and not from reading, so the foreign blob was found.
  EXPECT_EQ(r.error().detail().rfind("CryptUnprotectData failed: ", 0), 0u) << r.error();
  ASSERT_TRUE(secrets_->put("ours", "y"));
  EXPECT_FALSE(other->get(dpapi("ours")));
  EXPECT_EQ(reason(secrets_->get(dpapi("ours"))), "ok: y");
}

TEST_F(SecretStoreTest, UnprotectedBytesMustBeUtf8) {
  // The byte 0xC3 opens a two-byte UTF-8 sequence that never ends. Put accepts it, and the check
  // comes when the secret is read back.
  ASSERT_TRUE(secrets_->put("k1", "ok\xc3"));
  auto r = secrets_->get(dpapi("k1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail().rfind("utf8: ", 0), 0u) << r.error();
}

TEST_F(SecretStoreTest, KeysThatAreNotSafeFileNamesAreRefused) {
  // Created up front, since is_empty at the end needs a folder to look at.
  fs::create_directories(home() / "secrets");
  // This is where "../victim" would land if the key were joined to the folder unchecked.
  spit(home() / "victim.dpapi", "keep");
  const char* kReason = "key must match [A-Za-z0-9_-]{1,64}";
  for (std::string key : {std::string("../victim"), std::string(""), std::string("a/b"), std::string(65, 'k'),
                          std::string("a.b"), std::string(".")}) {
    auto put = secrets_->put(key, "s");
    ASSERT_FALSE(put) << key;
    // Put reports the bare key, as no reference exists yet, while get reports the printed
    // reference.
    EXPECT_EQ(put.error().reference(), key);
    EXPECT_EQ(put.error().detail(), kReason);
    auto get = secrets_->get(dpapi(key));
    ASSERT_FALSE(get) << key;
    EXPECT_EQ(get.error().reference(), "dpapi:" + key);
    EXPECT_EQ(get.error().detail(), kReason);
    auto del = secrets_->remove(dpapi(key));
    ASSERT_FALSE(del) << key;
    EXPECT_EQ(del.error().detail(), kReason);
  }
  EXPECT_EQ(slurp(home() / "victim.dpapi"), "keep");
  // No refused put may leave a file behind.
  EXPECT_TRUE(fs::is_empty(home() / "secrets"));
}

TEST_F(SecretStoreTest, Remove) {
  // Removing a secret that is not there succeeds, so callers can repeat a removal without checking
  // first.
  EXPECT_TRUE(secrets_->remove(dpapi("never")));
  ASSERT_TRUE(secrets_->put("k1", "s"));
  // Removal goes by the key too, so a plain reference deletes the same file.
  ASSERT_TRUE(secrets_->remove(SecretRef{SecretScheme::Plain, "k1"}));
  EXPECT_FALSE(fs::exists(file("k1")));
  EXPECT_EQ(reason(secrets_->get(dpapi("k1"))).rfind("read: ", 0), 0u);
  EXPECT_TRUE(secrets_->remove(dpapi("k1")));
}

TEST_F(SecretStoreTest, ProtectFailureWritesNothing) {
  // A folder where the key file should be makes protection fail.
  fs::create_directories(root_ / "broken/secret.key");
  auto broken = store().secret_store(root_ / "broken/secret.key");
  auto r = broken->put("k1", "s");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), StoreError::Kind::SecretUnresolved);
  EXPECT_EQ(r.error().reference(), "k1");
  EXPECT_EQ(r.error().detail().rfind("CryptProtectData failed: ", 0), 0u) << r.error();
  // Protection must fail before the blob file is created, otherwise an unusable file would stay
  // behind.
  EXPECT_FALSE(fs::exists(file("k1")));
}

}  // namespace
}  // namespace qrb::config
