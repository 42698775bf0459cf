// Address-book commands through the harness: the name checks, the field rows, the
// not-found texts, and the lists they answer.
#include <gtest/gtest.h>

#include <fstream>

#include "harness_client.hpp"

namespace qrb::commands::testing {
namespace {

// Sends address-book requests to a real harness process and compares its answers, mostly as whole
// reply lines. Each test builds up its own records in a fresh temporary home. Instances come first
// where services, members or networks refer to them, because their generated ids are pasted into
// later requests. Cases in one table share that harness, so a reply can depend on the requests
// above it, and reordering rows can change what is expected. Where an id itself matters, the tests
// read the raw answer instead of the one with ids and time stamps replaced.
struct Case {
  std::string request;
  std::string reply;
};

class BookCommands : public HarnessTest {
 protected:
  // Uses EXPECT, so a failing row doesn't stop the rows after it, and the request is printed to
  // tell which one failed.
  void expect_all(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(call_n(c.request), c.reply) << c.request;
  }
  // Answers the new instance's id. Both strings are pasted into the JSON unescaped, so they must
  // hold no quotes or backslashes.
  std::string add_instance(const std::string& name, const std::string& network) {
    return id_of(R"({"cmd":"create_instance","args":{"input":{"name":")" + name + R"(","networkName":")" +
                 network + R"(","secret":"s3cret","ipv4":"10.126.126.)" + std::to_string(++hosts_) +
                 R"("}}})");
  }
  int hosts_ = 0;
};

TEST_F(BookCommands, Servers) {
  // The second reply lists one record, so the blank name before it stored nothing. It also shows "
  // p " saved as "p", which is what makes the third request a duplicate.
  expect_all({
      {R"({"cmd":"add_server","args":{"input":{"name":"   ","addr":"tcp://a:1"}}})",
       R"(err {"code":"B1005","hint":"起个能认出来的名字，例如「公共节点」","message":"服务器名不能为空"})"},
      {R"({"cmd":"add_server","args":{"input":{"name":" p ","addr":"tcp://1.2.3.4:11010"}}})",
       R"(ok [{"id":"<id>","name":"p","addr":"tcp://1.2.3.4:11010","note":"","created_at":"<ts>","updated_at":"<ts>"}])"},
      {R"({"cmd":"add_server","args":{"input":{"name":"p","addr":"tcp://5.6.7.8:11010"}}})",
       R"(err {"code":"B1005","hint":"重名也会被拦：起个和现有条目不一样的名字","message":"服务器名不能为空、不能带首尾空格，最长 64 个字符"})"},
      {R"({"cmd":"add_server","args":{"input":{"name":"q","addr":"1.2.3.4"}}})",
       R"(err {"code":"B1005","hint":"协议支持 tcp / udp / wg / ws / wss，看内核的 peers 规则","message":"地址格式不对，要写成 tcp://主机:端口 这样的形式"})"},
      {R"({"cmd":"remove_server","args":{"serverId":"nope"}})",
       R"(err {"code":"E3001","detail":"server not found: nope","hint":"打开实例配置修正高亮字段","message":"配置字段不合法"})"},
  });
}

TEST_F(BookCommands, AnUnreadableBookIsAnErrorForServersToo) {
  // Both files are broken before the first call, which is what starts the harness. The temporary
  // streams close at the end of their statements, so the text is on disk by then.
  std::ofstream(home_ / "servers.qrb.toml") << "this is [not toml";
  std::ofstream(home_ / "members.qrb.toml") << "this is [not toml";
  for (const char* cmd : {"list_servers", "list_members"}) {
    auto r = call(std::string(R"({"cmd":")") + cmd + R"("})");
    // rfind with position 0 is a prefix test. The parser's own words after `detail` are left open.
    EXPECT_EQ(r.rfind(R"(err {"code":"E3001","detail":")", 0), 0u) << r;
  }
}

TEST_F(BookCommands, ServicesAndTheirTools) {
  const std::string inst = add_instance("nas-box", "home");
  // Port 0 is accepted for kind custom, while the http row below is refused for it. Added before
  // the table because two rows need its id.
  const std::string custom =
      id_of(R"({"cmd":"add_service","args":{"input":{"name":"raw","kind":"custom","instanceId":")" + inst +
            R"(","host":"10.126.126.9","port":0}}})");
  // The three refused services name an instance "x" that was never created, yet the answers are
  // about name, port and host. The list after them holds just `raw`, so none of the three was
  // stored.
  expect_all({
      {R"({"cmd":"add_service","args":{"input":{"name":" ","kind":"http","instanceId":"x","host":"h","port":80}}})",
       R"(err {"code":"B1005","hint":"起个能认出来的名字，例如「NAS 管理页」","message":"服务名不能为空"})"},
      {R"({"cmd":"add_service","args":{"input":{"name":"web","kind":"http","instanceId":"x","host":"h","port":0}}})",
       R"(err {"code":"B1005","hint":"HTTP 80、HTTPS 443、RDP 3389、SSH 22","message":"端口要在 1–65535 之间"})"},
      {R"({"cmd":"add_service","args":{"input":{"name":"web","kind":"http","instanceId":"x","host":"http://h","port":80}}})",
       R"(err {"code":"B1005","hint":"不要带 http://、端口或斜杠，端口写在单独的「端口」框里","message":"主机只填虚拟 IP 或主机名"})"},
      {R"({"cmd":"list_services"})",
       R"(ok [{"id":"<id>","name":"raw","kind":"custom","instance_id":"<id>","instance_name":"nas-box","instance_running":false,"host":"10.126.126.9","port":0,"username":"","note":"","address":"10.126.126.9","created_at":"<ts>","updated_at":"<ts>"}])"},
      {R"({"cmd":"service_copy_text","args":{"serviceId":")" + custom + R"("}})", R"(ok "10.126.126.9")"},
      {R"({"cmd":"open_service","args":{"serviceId":"nope"}})",
       R"(err {"code":"B1005","hint":"可能已被删除，刷新列表后重试","message":"服务不存在"})"},
      {R"({"cmd":"open_service","args":{"serviceId":")" + custom + R"("}})",
       R"(err {"code":"B1900","detail":"不认识的打开方式：custom（自定义服务请用「复制地址」）","hint":"重试一次；若持续出现请导出日志","message":"内部错误"})"},
  });
  // Two services exist now. Passing the name picks the id directly followed by "name":"share",
  // where the first id in the answer could be that of `raw`.
  const std::string smb =
      id_of(R"({"cmd":"add_service","args":{"input":{"name":"share","kind":"smb","instanceId":")" + inst +
                R"(","host":"nas","port":445}}})",
            "share");
  // The copied address leaves out port 445.
  EXPECT_EQ(call(R"({"cmd":"service_copy_text","args":{"serviceId":")" + smb + R"("}})"),
            R"(ok "smb://nas")");
  // Sent directly because call() drops the recorded shell lines.
  auto opened = h().send(R"({"cmd":"open_service","args":{"serviceId":")" + smb + R"("}})");
  EXPECT_TRUE(opened.ok);
  // Comparing the whole vector demands exactly one shell call, its trailing blank included.
  EXPECT_EQ(opened.shell, (std::vector<std::string>{"open_service_endpoint smb nas 445 "}));
}

TEST_F(BookCommands, Members) {
  const std::string inst = add_instance("laptop", "home");
  // The last row invites an unknown member to an instance that does exist, so the refusal can come
  // from the member alone.
  expect_all({
      {R"({"cmd":"upsert_member","args":{"input":{"name":" ","role":"member"}}})",
       R"(err {"code":"B1005","hint":"写个能认出来的名字，例如「小李的笔记本」","message":"成员名不能为空"})"},
      {R"({"cmd":"remove_member","args":{"memberId":"ghost"}})",
       R"(err {"code":"E3001","detail":"member not found: ghost","hint":"打开实例配置修正高亮字段","message":"配置字段不合法"})"},
      // Blank instance: none; an id with blanks around it is kept as sent and names no instance.
      {R"({"cmd":"upsert_member","args":{"input":{"name":"a","role":"member","instanceId":"   "}}})",
       R"(ok [{"id":"<id>","name":"a","role":"member","instance_id":null,"instance_name":"","note":"","last_invited_at":null,"created_at":"<ts>","updated_at":"<ts>"}])"},
      {R"({"cmd":"invite_member","args":{"memberId":"ghost","instanceId":")" + inst + R"("}})",
       R"(err {"code":"B1005","hint":"刷新列表后重试","message":"成员不存在"})"},
  });
  const std::string member =
      id_of(R"({"cmd":"upsert_member","args":{"input":{"name":"b","role":"owner","instanceId":" )" + inst +
            R"( "}}})");
  // Read without normalizing, which would turn the id between the blanks into <id>.
  auto listed = call(R"({"cmd":"list_members"})");
  EXPECT_NE(listed.find(R"("instance_id":" )" + inst + R"( ","instance_name":"")"), std::string::npos)
      << listed;

  // Inviting to an instance that does not exist answers the share error and changes nothing.
  const std::string before = call(R"({"cmd":"list_members"})");
  EXPECT_EQ(
      call(R"({"cmd":"invite_member","args":{"memberId":")" + member + R"(","instanceId":"gone"}})"),
      R"(err {"code":"B1004","detail":"instance `gone` not found","hint":"刷新列表后重试","message":"找不到该实例"})");
  // The raw lists are compared, time stamps included, so a last_invited_at that went from null to
  // a time would show.
  EXPECT_EQ(call(R"({"cmd":"list_members"})"), before);

  auto invited = h().send(R"({"cmd":"invite_member","args":{"memberId":")" + member + R"(","instanceId":")" +
                          inst + R"("}})");
  // Stops here on a refusal, since the checks below read fields of a successful answer.
  ASSERT_TRUE(invited.ok) << invited.bytes;
  EXPECT_EQ(invited.bytes.rfind(R"({"link":"qrb://)", 0), 0u) << invited.bytes;
  EXPECT_NE(invited.bytes.find(R"("includes_secret":false,"members":[)"), std::string::npos);
  // Until this invite no member held the plain id: one had null, the other the id with blanks
  // around it. Finding it next to "laptop" shows that the invite recorded the instance.
  EXPECT_NE(invited.bytes.find(R"("instance_id":")" + inst + R"(","instance_name":"laptop")"),
            std::string::npos);
}

TEST_F(BookCommands, NetworksGroupInstancesByTrimmedName) {
  const std::string a = add_instance("zeta", "office");
  const std::string b = add_instance("alpha", " office ");
  const std::string c = add_instance("solo", "");  // takes the instance's name as network name
  expect_all({
      {R"({"cmd":"upsert_network","args":{"input":{"name":"  "}}})",
       R"(err {"code":"B1005","hint":"网络名要和实例里的「网络名」完全一致","message":"网络名不能为空"})"},
      {R"({"cmd":"upsert_network","args":{"input":{"name":"office","cidr":"10.126.126.1/24"}}})",
       R"(err {"code":"B1005","hint":"主机位必须为 0；不确定就留空","message":"网段格式不对，要写成网络地址，例如 10.126.126.0/24"})"},
      {R"({"cmd":"upsert_network","args":{"input":{"name":"unused","note":"x"}}})",
       R"(ok [{"key":"office","name":"office","instance_ids":["<id>","<id>"],"total":2,"running":0,"note":"","cidr":null},{"key":"solo","name":"solo","instance_ids":["<id>"],"total":1,"running":0,"note":"","cidr":null}])"},
  });
  // Takes call() because the order of the two office ids matters, and call_n() would make both
  // <id>.
  auto listed = call(
      R"({"cmd":"upsert_network","args":{"input":{"name":" office ","note":"hq","cidr":"10.126.126.0/24"}}})");
  // "alpha" is expected before "zeta" although it was created second. The note and cidr sent for "
  // office " land on the trimmed key.
  EXPECT_NE(listed.find(R"({"key":"office","name":"office","instance_ids":[")" + b + R"(",")" + a +
                        R"("],"total":2,"running":0,"note":"hq","cidr":"10.126.126.0/24"})"),
            std::string::npos)
      << listed;
  EXPECT_NE(listed.find(c), std::string::npos);
}

}  // namespace
}  // namespace qrb::commands::testing
