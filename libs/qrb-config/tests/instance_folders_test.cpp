// The instance folders: load, save, list, create and delete, with their refusals.
#include <sys/stat.h>

#include "qrb/config/config_store.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using InstanceFoldersTest = TempHome;

// The id from create is random, so it is replaced by one the test can use in paths.
InstanceConfig profile(std::string id, std::string name) {
  InstanceConfig c = InstanceConfig::create(std::move(name));
  c.id = std::move(id);
  // Built from c.id because the parameter has been moved from by now.
  c.network = {"lan", "dpapi:" + c.id, "10.0.0.2", false};
  return c;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  // The mask keeps the setuid, setgid and sticky bits, so a stray one fails the comparison. A
  // failed stat gives all ones, which no masked mode can equal.
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}

std::vector<std::string> listed(const ConfigStore& s) {
  // Gives name/id pairs in the order of the store, so callers can check the sorting as well. A
  // listing that fails is reported here and then looks empty.
  auto list = s.list_instances();
  EXPECT_TRUE(list) << list.error();
  std::vector<std::string> out;
  if (list)
    for (const auto& c : *list) out.push_back(c.name + "/" + c.id);
  return out;
}

TEST_F(InstanceFoldersTest, CreateSaveLoadDelete) {
  InstanceConfig c = profile("i1", "alpha");
  c.advanced.local_private_key = "cHJpdmF0ZQ==";
  auto dir = store().create_instance_dir(c);
  ASSERT_TRUE(dir) << dir.error();
  // The folder is named after the id, not after the profile name.
  EXPECT_EQ(*dir, home() / "instances" / "i1");
  EXPECT_TRUE(fs::is_directory(home() / "instances/i1/logs"));
  // The profile carries the node's private key: owner-only file in an owner-only folder.
  EXPECT_EQ(mode_of(home() / "instances/i1/instance.qrb.toml"), 0600u);
  EXPECT_EQ(mode_of(home() / "instances/i1"), 0700u);
  auto loaded = store().load_instance("i1");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, c);

  // Only the content changes with the new name. The folder stays where it is, since the id has not
  // changed.
  c.name = "beta";
  c.runtime = {15890, 77};
  ASSERT_TRUE(store().save_instance(c));
  EXPECT_EQ(store().load_instance("i1")->runtime.pid, 77u);

  ASSERT_TRUE(store().delete_instance_dir("i1"));
  EXPECT_FALSE(fs::exists(home() / "instances/i1"));
  EXPECT_EQ(store().load_instance("i1").error().kind(), StoreError::Kind::InstanceNotFound);
}

TEST_F(InstanceFoldersTest, UnsafeIdsAreRefusedBeforeAnyFileIsTouched) {
  // A decoy with known content. It must come through all refused calls unchanged, including the
  // deletes.
  spit(home() / "instances/x/instance.qrb.toml", "outside");
  for (std::string id : {std::string("a\\b"), std::string(65, 'a'), std::string("../x"), std::string(""),
                         std::string("."), std::string("a/b")}) {
    std::string expected = "invalid field `id`: `" + id + "` is not a safe path component";
    EXPECT_EQ(store().load_instance(id).error().to_string(), expected);
    EXPECT_EQ(store().delete_instance_dir(id).error().to_string(), expected);
    // The profile rules run first, and they see an empty id as blank.
    std::string on_save = id.empty() ? "invalid field `id`: must not be empty" : expected;
    EXPECT_EQ(store().save_instance(profile(id, "n")).error().to_string(), on_save);
    EXPECT_EQ(store().create_instance_dir(profile(id, "n")).error().to_string(), on_save);
  }
  EXPECT_EQ(slurp(home() / "instances/x/instance.qrb.toml"), "outside");
  // The decoy folder is still the only entry, so no refused save or create left a folder behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(home() / "instances"), fs::directory_iterator()), 1);
}

// A removal that fails half-way keeps the profile whatever the directory order, so the
// instance still loads and a second delete finishes the job.
TEST_F(InstanceFoldersTest, FailedDeleteKeepsTheProfileForASecondTry) {
  ASSERT_TRUE(store().create_instance_dir(profile("i3", "n")));
  // Several files around the pinned one, so the removal may already have deleted some when it
  // meets the one it cannot remove.
  for (const char* name : {"a.log", "b.log", "pinned.log", "z.log"})
    spit(home() / "instances/i3/logs" / name, "x");
  spit(home() / "instances/i3/zz-extra", "x");
  const std::string pinned = (home() / "instances/i3/logs/pinned.log").string();
  // An immutable file cannot be unlinked even by root, which makes the delete fail part of the
  // way. Setting the flag needs privileges and a file system that supports it, otherwise the test
  // is skipped.
  if (std::system(("chattr +i '" + pinned + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "this file system keeps no immutable flag";
  auto failed = store().delete_instance_dir("i3");
  // The flag is cleared before the result is checked: an ASSERT that left earlier would leave a
  // file that the cleanup of the temporary home cannot remove.
  ASSERT_EQ(std::system(("chattr -i '" + pinned + "'").c_str()), 0);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(store().load_instance("i3")) << "the profile outlives a failed delete";
  ASSERT_TRUE(store().delete_instance_dir("i3"));
  EXPECT_FALSE(fs::exists(home() / "instances/i3"));
}

TEST_F(InstanceFoldersTest, FolderWithoutProfileIsNoInstance) {
  // Only a profile file makes a folder an instance. Without one, load and delete say not found and
  // the log stays, yet create refuses too, because the folder name is taken.
  fs::create_directories(home() / "instances/i2/logs");
  spit(home() / "instances/i2/logs/core-1.log", "x");
  EXPECT_EQ(store().load_instance("i2").error().to_string(), "instance `i2` not found");
  EXPECT_EQ(store().delete_instance_dir("i2").error().to_string(), "instance `i2` not found");
  EXPECT_TRUE(fs::exists(home() / "instances/i2/logs/core-1.log"));
  EXPECT_TRUE(listed(store()).empty());
  auto created = store().create_instance_dir(profile("i2", "n"));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().to_string(),
            "instance directory already exists: " + (home() / "instances/i2").string());
  EXPECT_FALSE(fs::exists(home() / "instances/i2/instance.qrb.toml"));
}

TEST_F(InstanceFoldersTest, CreateRefusals) {
  InstanceConfig bad = profile("i3", "-bad");
  EXPECT_EQ(store().create_instance_dir(bad).error().to_string(),
            "invalid field `name`: must not start with `-` or `.`");
  // The rules are checked before any folder is made, so even the parent does not exist yet.
  EXPECT_FALSE(fs::exists(home() / "instances"));
  spit(home() / "instances/i4", "a plain file");
  EXPECT_EQ(store().create_instance_dir(profile("i4", "n")).error().kind(), StoreError::Kind::Message);
  // The link points nowhere, so a test that follows links would call the name free. The link
  // itself must count as taken.
  fs::create_symlink("/nonexistent", home() / "instances/i5");
  EXPECT_EQ(store().create_instance_dir(profile("i5", "n")).error().kind(), StoreError::Kind::Message);
}

TEST_F(InstanceFoldersTest, ListingSkipsWhatDoesNotLoadAndSorts) {
  ASSERT_TRUE(store().save_instance(profile("id-b", "a")));
  ASSERT_TRUE(store().save_instance(profile("id-a", "a")));
  ASSERT_TRUE(store().save_instance(profile("id-c", "B")));
  spit(home() / "instances/file-not-folder", "x");
  spit(home() / "instances/bad-toml/instance.qrb.toml", "this is = = not toml");
  // A profile copied into another folder is not trusted under either id.
  fs::create_directories(home() / "instances/copy");
  fs::copy_file(home() / "instances/id-a/instance.qrb.toml", home() / "instances/copy/instance.qrb.toml");
  std::string v2 = slurp(home() / "instances/id-c/instance.qrb.toml");
  // 18 is the length of `schema_version = 1`, so exactly that text is replaced and the rest of the
  // profile stays valid.
  v2.replace(v2.find("schema_version = 1"), 18, "schema_version = 2");
  spit(home() / "instances/v2/instance.qrb.toml", v2);
  // The blank makes this folder name unusable as an id.
  spit(home() / "instances/bad name/instance.qrb.toml", slurp(home() / "instances/id-a/instance.qrb.toml"));
  // The bytes ff and fe never occur in UTF-8. Linux allows them in a folder name, and the listing
  // has to pass over it without failing as a whole.
  fs::create_directories(home() / "instances/\xff\xfe");
  fs::copy_file(home() / "instances/id-a/instance.qrb.toml", home() / "instances/\xff\xfe/instance.qrb.toml");

  // Sorted by name in byte order, where `B` (0x42) comes before `a` (0x61), then by id for equal
  // names. One bad folder must not hide the good ones.
  EXPECT_EQ(listed(store()), (std::vector<std::string>{"B/id-c", "a/id-a", "a/id-b"}));
  auto copy = store().load_instance("copy");
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().to_string(), "invalid field `id`: `id-a` does not match its instance folder `copy`");
  EXPECT_EQ(store().load_instance("v2").error().kind(), StoreError::Kind::SchemaVersion);
  auto parse = store().load_instance("bad-toml");
  EXPECT_EQ(parse.error().kind(), StoreError::Kind::TomlParse);
  EXPECT_EQ(parse.error().path(), (home() / "instances/bad-toml/instance.qrb.toml").string());
}

TEST_F(InstanceFoldersTest, NoInstancesFolderListsNothingAndCreatesNothing) {
  // Listing only reads: with no home at all it gives an empty list, not an error, and does not set
  // up the folders.
  EXPECT_TRUE(listed(store()).empty());
  EXPECT_FALSE(fs::exists(home()));
}

TEST_F(InstanceFoldersTest, SaveRecreatesARemovedFolderAndDropsUnknownKeys) {
  InstanceConfig c = profile("i6", "n");
  ASSERT_TRUE(store().save_instance(c));
  std::string text = slurp(home() / "instances/i6/instance.qrb.toml");
  // Put in front because a root key must come before the first table header.
  spit(home() / "instances/i6/instance.qrb.toml", "legacy = true\n" + text);
  auto loaded = store().load_instance("i6");
  ASSERT_TRUE(loaded) << loaded.error();
  // With the folder gone, the save has only the loaded record to write from. The text equals the
  // first one, so the unknown key was lost on loading.
  fs::remove_all(home() / "instances/i6");
  ASSERT_TRUE(store().save_instance(*loaded));
  EXPECT_EQ(slurp(home() / "instances/i6/instance.qrb.toml"), text);
}

TEST_F(InstanceFoldersTest, FailedSaveLeavesTheFileAsItWas) {
  InstanceConfig c = profile("i7", "n");
  ASSERT_TRUE(store().save_instance(c));
  std::string before = slurp(home() / "instances/i7/instance.qrb.toml");
  // A value that the rules refuse, so the save must fail before it touches the file.
  c.listeners.tcp = 0;
  EXPECT_EQ(store().save_instance(c).error().to_string(), "invalid field `listeners.tcp`: must be >= 1");
  EXPECT_EQ(slurp(home() / "instances/i7/instance.qrb.toml"), before);
}

TEST(KernelDirTest, OnlyPlainFolderNames) {
  // Nothing has to exist at this path: kernel_dir only checks the name and joins the parts.
  ConfigStore s("/h/.quorbel");
  for (const char* ok : {"easytier-2.6.4", "2.7.1-rc.1", "easytier-v2.4.5+build_7", ".a"})
    EXPECT_EQ(s.kernel_dir(ok).value(), fs::path("/h/.quorbel/kernels") / ok);
  // A leading dot is fine in `.a`, but `.` and `..` alone would name the kernels folder or its
  // parent. Separators of both kinds, blanks, line breaks and characters outside ASCII are refused
  // as well.
  for (const char* bad :
       {"", ".", "..", "../x", "easytier-../../etc", "a/b", "a\\b", "2.6\n4", "2.6 4", "版本"}) {
    auto r = s.kernel_dir(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().field(), "kernel_version") << bad;
  }
}

}  // namespace
}  // namespace qrb::config
