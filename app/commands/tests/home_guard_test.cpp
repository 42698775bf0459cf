// The home is one backend's alone: a second one is refused while the first keeps its records,
// links in the instance folders lead nowhere, and a failed create leaves nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "harness_client.hpp"
#include "qrb/testing/temp_dir.hpp"

namespace qrb::commands::testing {
namespace {

class HomeGuard : public HarnessTest {
 protected:
  using Tree = std::map<std::string, std::string>;
  // The installed kernel's programs are left out: they only make a failure unreadable.
  static Tree tree(const fs::path& dir) {
    Tree t = testkit::tree_snapshot(dir);
    std::erase_if(t, [](const auto& entry) { return entry.first.starts_with("kernels/"); });
    return t;
  }
  static void age(const fs::path& file) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  }
  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  std::string add_server(Harness& on, int n) {
    const std::string name = "s" + std::to_string(n);
    auto ex = on.send(R"({"cmd":"add_server","args":{"input":{"name":")" + name +
                      R"(","addr":"tcp://10.1.1.)" + std::to_string(n) + R"(:11010","note":""}}})");
    EXPECT_TRUE(ex.ok) << ex.bytes;
    return name;
  }
};

TEST_F(HomeGuard, ASecondBackendIsRefusedAndTheFirstKeepsEveryRecord) {
  Harness& first = start();
  std::vector<std::string> acknowledged;
  for (int i = 1; i <= 3; ++i) acknowledged.push_back(add_server(first, i));

  Harness second(root_, root_ / "secret.key");
  EXPECT_EQ(second.finish(), 1);
  const std::string said = second.stderr_text();
  EXPECT_NE(said.find("backend: {\"code\":\"B1900\""), std::string::npos) << said;
  EXPECT_NE(said.find("数据目录 " + home_.string() + " 正被另一个 Quorbel 使用"), std::string::npos) << said;

  for (int i = 4; i <= 6; ++i) acknowledged.push_back(add_server(first, i));
  EXPECT_EQ(first.finish(), 0);
  // Once the first has ended the home is free again, and holds all it acknowledged.
  Harness third(root_, root_ / "secret.key");
  auto listed = third.send(R"({"cmd":"list_servers"})");
  ASSERT_TRUE(listed.ok) << listed.bytes << third.stderr_text();
  for (const auto& name : acknowledged)
    EXPECT_NE(listed.bytes.find("\"name\":\"" + name + "\""), std::string::npos)
        << name << " in " << listed.bytes;
}

TEST_F(HomeGuard, AFailedCreateLeavesNoFile) {
  EXPECT_EQ(call(R"({"cmd":"list_instances"})"), "ok []");
  const Tree before = tree(home_);
  for (const char* line : {R"({"dispatch":"create_instance","args":{"input":{"name":"a","secret":"team"}}})",
                           R"({"cmd":"create_instance","args":{"input":["a",null,"team","tun"]}})"}) {
    const std::string answer = call(line);
    EXPECT_EQ(answer.rfind(R"(err {"code":"E3001")", 0), 0u) << answer;
  }
  EXPECT_EQ(tree(home_), before);
}

TEST_F(HomeGuard, LinkedFoldersAreNeitherListedNorFollowedAndLeftoversGoAtStart) {
  std::string linked_id, logs_id, plain_id;
  {
    Harness& setup = start();
    linked_id = first_id(
        setup.send(R"({"cmd":"create_instance","args":{"input":["linked",null,"s","relay"]}})").bytes);
    logs_id =
        first_id(setup.send(R"({"cmd":"create_instance","args":{"input":["logs",null,"s","relay"]}})").bytes);
    plain_id = first_id(
        setup.send(R"({"cmd":"create_instance","args":{"input":["plain",null,"s","relay"]}})").bytes);
    ASSERT_EQ(setup.finish(), 0);
    harness_.reset();
  }
  // A whole instance folder moved elsewhere, with somebody's files beside its profile, and
  // linked back; another instance's logs folder a link to old logs that are not ours.
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  fs::rename(home_ / "instances" / linked_id, outside / "inst");
  write(outside / "inst/photos/a.jpg", "JPEG");
  fs::create_directory_symlink(outside / "inst", home_ / "instances" / linked_id);
  write(outside / "their-logs/core-2020-01-01.log", "old but theirs");
  age(outside / "their-logs/core-2020-01-01.log");
  fs::remove_all(home_ / "instances" / logs_id / "logs");
  fs::create_directory_symlink(outside / "their-logs", home_ / "instances" / logs_id / "logs");
  // A real old log is pruned, so the pruning did run.
  write(home_ / "instances" / plain_id / "logs/core-2020-01-01.log", "old");
  age(home_ / "instances" / plain_id / "logs/core-2020-01-01.log");
  // What a crash left: a temporary file of the writer, a half-made instance with its secret. A
  // secret with nothing in its instance's place proves nothing and stays.
  write(home_ / "servers.qrb.toml.00112233445566aa.tmp", "partial");
  write(home_ / "instances/half/instance.qrb.toml.00112233445566aa.tmp", "partial");
  fs::create_directories(home_ / "instances/half/logs");
  write(home_ / "secrets/half.dpapi", "00");
  write(home_ / "secrets/no-such-instance.dpapi", "00");
  const Tree outside_before = tree(outside);

  Harness& h = start();
  const std::string list = call(R"({"cmd":"list_instances"})");
  EXPECT_EQ(list.find(linked_id), std::string::npos) << list;
  EXPECT_NE(list.find(logs_id), std::string::npos) << list;
  for (const char* cmd : {"get_instance", "remove_instance"})
    EXPECT_EQ(
        call(std::string(R"({"dispatch":")") + cmd + R"(","args":{"instanceId":")" + linked_id + R"("}})")
            .rfind(R"(err {"code":"B1004")", 0),
        0u)
        << cmd;
  EXPECT_EQ(call(R"({"dispatch":"instance_log","args":{"instanceId":")" + logs_id + R"("}})")
                .rfind(R"(err {"code":"B1005")", 0),
            0u);
  EXPECT_EQ(call(R"({"cmd":"remove_instance","args":{"instanceId":")" + logs_id + R"("}})"), "ok null");
  EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / "instances" / logs_id)));
  EXPECT_EQ(tree(outside), outside_before);
  // The linked instance keeps its secret: something is in its instance's place.
  EXPECT_TRUE(fs::exists(home_ / "secrets" / (linked_id + ".dpapi")));

  EXPECT_FALSE(fs::exists(home_ / "instances" / plain_id / "logs/core-2020-01-01.log"));
  for (const char* gone : {"servers.qrb.toml.00112233445566aa.tmp", "instances/half", "secrets/half.dpapi"})
    EXPECT_FALSE(fs::exists(home_ / gone)) << gone;
  EXPECT_TRUE(fs::exists(home_ / "secrets/no-such-instance.dpapi"));
  EXPECT_EQ(h.finish(), 0);
  const std::string said = h.stderr_text();
  for (const std::string& named :
       {(home_ / "instances" / linked_id).string(), (home_ / "instances/half").string(),
        (home_ / "secrets/half.dpapi").string(), (home_ / "secrets/no-such-instance.dpapi").string()})
    EXPECT_NE(said.find(named), std::string::npos) << named << " in " << said;
}

}  // namespace
}  // namespace qrb::commands::testing
