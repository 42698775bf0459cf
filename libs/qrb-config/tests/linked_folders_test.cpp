// Links in the instance folders lead out of the home: they are never followed, and what they
// point to is left byte for byte.
#include <filesystem>

#include "qrb/config/config_store.hpp"
#include "qrb/config/global_config.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/config/member_book.hpp"
#include "qrb/config/toml_codec.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

namespace fs = std::filesystem;
using LinkedFoldersTest = testing::TempHome;

// Gives a test a profile whose id it knows in advance, since the id has to match the folder name
// the test puts a link under.
InstanceConfig profile(std::string id, std::string name) {
  InstanceConfig c = InstanceConfig::create(std::move(name));
  // The id must be replaced before the network line reads it. With the id "linked" the secret
  // reference then becomes "dpapi:linked".
  c.id = std::move(id);
  c.network = {"lan", "dpapi:" + c.id, "10.0.0.2", false};
  return c;
}

// Counts occurrences of the text, not line ends, so the result equals the number of log lines as
// long as a line names the path once. The search resumes one character after each hit.
int lines_naming(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Covers two shapes of link: a whole instance folder that is a link, and a real folder whose
// profile file is a link. Both must be skipped by listing and unknown to load and delete.
TEST_F(LinkedFoldersTest, ALinkedInstanceFolderIsNoInstanceAndItsTargetStays) {
  // Elsewhere: a valid profile of that very id beside somebody's photos.
  const fs::path outside = root_ / "outside";
  // The profile is well formed and its id equals the name of the link, so a refusal can come from
  // the link alone and not from bad content or a mismatched id.
  spit(outside / "instance.qrb.toml", record_to_toml_text(profile("linked", "theirs")));
  spit(outside / "photos/a.jpg", "JPEG-A");
  spit(outside / "logs/core-1.log", "their log");
  // And a profile file alone linked into a real folder.
  spit(root_ / "loose.toml", record_to_toml_text(profile("loose", "loose")));
  // Taken before the first save, so it holds just the foreign files the links will point to.
  const auto before = snapshot(root_);
  // One real instance shows that listing carries on past the links instead of failing or returning
  // nothing.
  ASSERT_TRUE(store().save_instance(profile("real", "mine")));
  fs::create_directory_symlink(outside, home() / "instances/linked");
  fs::create_directories(home() / "instances/loose");
  fs::create_symlink(root_ / "loose.toml", home() / "instances/loose/instance.qrb.toml");

  ::testing::internal::CaptureStderr();
  // The second round would log the same folders again if the store did not remember what it has
  // already reported.
  for (int round = 0; round < 2; ++round) {
    auto list = store().list_instances();
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().id, "real");
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  // One line for each, however often the list is read.
  EXPECT_EQ(lines_naming(said, (home() / "instances/linked").string()), 1) << said;
  EXPECT_EQ(lines_naming(said, (home() / "instances/loose").string()), 1) << said;

  // Deleting is tried as well as loading, because a recursive delete through the link would wipe
  // the foreign folder.
  for (const char* id : {"linked", "loose"}) {
    EXPECT_EQ(store().load_instance(id).error().kind(), StoreError::Kind::InstanceNotFound) << id;
    EXPECT_EQ(store().delete_instance_dir(id).error().kind(), StoreError::Kind::InstanceNotFound) << id;
  }
  // The home has been filled since the first snapshot, so entries under .quorbel are dropped
  // before comparing. Erase returns the next iterator, which keeps the loop valid while it
  // removes.
  auto after = snapshot(root_);
  for (auto it = after.begin(); it != after.end();)
    it = it->first.starts_with(".quorbel") ? after.erase(it) : std::next(it);
  EXPECT_EQ(after, before);
}

// Here the instance itself is real and the links sit inside it, so the delete must succeed and
// unlink them without descending.
TEST_F(LinkedFoldersTest, DeletingAnInstanceRemovesItsLinksNotTheirTargets) {
  const fs::path outside = root_ / "outside";
  spit(outside / "keep/core-2025.log", "their log");
  spit(outside / "notes.txt", "notes");
  const auto before = snapshot(outside);
  ASSERT_TRUE(store().create_instance_dir(profile("i1", "n")));
  // The plain folder has to go first, because a link cannot be created under a name that is taken.
  fs::remove(home() / "instances/i1/logs");
  fs::create_directory_symlink(outside, home() / "instances/i1/logs");
  fs::create_symlink(outside / "notes.txt", home() / "instances/i1/core.toml");
  // Puts a link one level further down, so the check also covers what the delete does inside
  // subfolders.
  fs::create_directories(home() / "instances/i1/sub");
  fs::create_directory_symlink(outside / "keep", home() / "instances/i1/sub/deeper");

  ASSERT_TRUE(store().delete_instance_dir("i1"));
  // symlink_status looks at the entry itself, so even a dangling link left under this name would
  // count as existing and fail the test.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home() / "instances/i1")));
  EXPECT_EQ(snapshot(outside), before);
}

TEST_F(LinkedFoldersTest, ALinkedInstancesFolderHoldsNoInstance) {
  const fs::path outside = root_ / "outside";
  spit(outside / "x/instance.qrb.toml", record_to_toml_text(profile("x", "theirs")));
  const auto before = snapshot(outside);
  // The home must exist before a link can be placed in it.
  fs::create_directories(home());
  fs::create_directory_symlink(outside, home() / "instances");
  ::testing::internal::CaptureStderr();
  auto list = store().list_instances();
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(list) << list.error();
  // A linked instances folder gives an empty list, not an error.
  EXPECT_TRUE(list->empty());
  // The path of instances is also the start of instances/x, so a count of one rules out a further
  // message about the entry inside.
  EXPECT_EQ(lines_naming(said, (home() / "instances").string()), 1) << said;
  EXPECT_EQ(store().load_instance("x").error().kind(), StoreError::Kind::InstanceNotFound);
  EXPECT_EQ(store().delete_instance_dir("x").error().kind(), StoreError::Kind::InstanceNotFound);
  EXPECT_EQ(snapshot(outside), before);
}

// Unlike a linked instance, which counts as not found, a linked book or settings file is an Io
// error. It is not treated as a missing file.
TEST_F(LinkedFoldersTest, ALinkedBookOrSettingsFileIsRefusedAndItsTargetStays) {
  const fs::path outside = root_ / "outside";
  spit(outside / "theirs.toml", "[[member]]\nid = \"m1\"\n");
  const auto before = snapshot(outside);
  // Creates the home, so that the two links have a folder to sit in.
  ASSERT_TRUE(store().ensure_layout());
  for (const char* name : {"members.qrb.toml", "global.qrb.toml"}) {
    fs::create_symlink(outside / "theirs.toml", home() / name);
  }
  auto members = store().load_members();
  ASSERT_FALSE(members);
  EXPECT_EQ(members.error().kind(), StoreError::Kind::Io);
  // The message has to name the link in the home, so the user can tell which file was refused.
  EXPECT_NE(members.error().to_string().find("members.qrb.toml"), std::string::npos) << members.error();
  auto global = store().load_global();
  ASSERT_FALSE(global);
  EXPECT_EQ(global.error().kind(), StoreError::Kind::Io);
  EXPECT_EQ(snapshot(outside), before);
}

}  // namespace
}  // namespace qrb::config
