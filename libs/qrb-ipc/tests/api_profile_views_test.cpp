#include "qrb/ipc/api_profile_views.hpp"

#include "api_test_support.hpp"
#include "qrb/config/network_book.hpp"
#include "qrb/config/server_book.hpp"
#include "qrb/ipc/api_system_views.hpp"
#include "qrb/kernel/download_ops.hpp"
#include "qrb/kernel/kernel_ops.hpp"

namespace qrb::ipc {
namespace {

using config::dump_json;
using config::JsonValue;
using config::to_json_compact;
using config::to_json_pretty;
using config::to_json_value;

TEST(ProfileViewJson, MemberAndServiceRows) {
  MemberView m{.id = "m1",
               .name = "小李",
               .role = config::MemberRole::Guest,
               .instance_id = "gone",
               .created_at = "c",
               .updated_at = "u"};
  EXPECT_EQ(to_json_compact(m),
            R"({"id":"m1","name":"小李","role":"guest","instance_id":"gone","instance_name":"",)"
            R"("note":"","last_invited_at":null,"created_at":"c","updated_at":"u"})");
  m.instance_id.reset();
  EXPECT_TRUE(to_json_value(m)["instance_id"].is_null());
  InviteResult invite{"qrb://x", false, {m}};
  EXPECT_TRUE(to_json_compact(invite).starts_with(
      R"({"link":"qrb://x","includes_secret":false,"members":[{"id":"m1",)"));
  testing::expect_writers_agree(invite);

  ServiceView s{.id = "s1",
                .name = "nas",
                .kind = config::ServiceKind::Custom,
                .instance_id = "i",
                .instance_name = "office",
                .host = "10.0.0.2",
                .port = 0,
                .address = "10.0.0.2",
                .created_at = "c",
                .updated_at = "u"};
  EXPECT_EQ(dump_json(to_json_value(s)),
            R"({"address":"10.0.0.2","created_at":"c","host":"10.0.0.2","id":"s1","instance_id":"i",)"
            R"("instance_name":"office","instance_running":false,"kind":"custom","name":"nas","note":"",)"
            R"("port":0,"updated_at":"u","username":""})");
  EXPECT_TRUE(
      to_json_compact(s).starts_with(R"({"id":"s1","name":"nas","kind":"custom","instance_id":"i",)"));
}

TEST(ProfileViewJson, ServersAndNetworksInAnswersAndInDiagnostics) {
  ServerView answer{"sv", "public", "tcp://h:11010", "", "c", "u"};
  EXPECT_EQ(
      to_json_compact(answer),
      R"({"id":"sv","name":"public","addr":"tcp://h:11010","note":"","created_at":"c","updated_at":"u"})");
  config::ServerProfile stored{"sv", "public", "tcp://h:11010", "", "c", "u"};
  EXPECT_EQ(to_json_pretty(stored),
            "{\n  \"id\": \"sv\",\n  \"name\": \"public\",\n  \"addr\": \"tcp://h:11010\",\n"
            "  \"created_at\": \"c\",\n  \"updated_at\": \"u\"\n}");

  config::NetworkProfile saved{
      .name = "office", .note = "", .cidr = std::nullopt, .created_at = "c", .updated_at = "u"};
  EXPECT_EQ(to_json_pretty(saved),
            "{\n  \"name\": \"office\",\n  \"created_at\": \"c\",\n  \"updated_at\": \"u\"\n}");
  NetworkView group{.key = "", .name = "未命名网络", .instance_ids = {"a", "b"}, .total = 2, .running = 1};
  EXPECT_EQ(
      to_json_compact(group),
      R"({"key":"","name":"未命名网络","instance_ids":["a","b"],"total":2,"running":1,"note":"","cidr":null})");
}

TEST(ProfileViewJson, AclKernelAndSystemViews) {
  AclRuleView rule{.id = "r",
                   .name = "nas",
                   .protocol = config::AclProtocol::Udp,
                   .remote_cidr = "10.0.0.0/8",
                   .port_label = "udp/*",
                   .created_at = "c",
                   .updated_at = "u"};
  EXPECT_EQ(
      to_json_compact(rule),
      R"({"id":"r","name":"nas","enabled":true,"action":"allow","direction":"in","protocol":"udp",)"
      R"("local_port":null,"remote_cidr":"10.0.0.0/8","note":"","port_label":"udp/*","created_at":"c","updated_at":"u"})");
  rule.local_port = 445;
  EXPECT_EQ(to_json_value(rule)["local_port"], 445);

  SystemInfo info{.app_version = "2.1.0",
                  .platform = "linux",
                  .base_dir = "/h/.quorbel",
                  .secret_strength = "weak_file",
                  .default_kernel_version = "2.4.5"};
  for (const std::string& text :
       {to_json_compact(info), dump_json(to_json_value(info)), to_json_pretty(info)})
    EXPECT_EQ(text.find("recommended_kernel_version"), std::string::npos) << text;
  info.recommended_kernel_version = "2.7.1";
  EXPECT_NE(
      to_json_compact(info).find(R"("default_kernel_version":"2.4.5","recommended_kernel_version":"2.7.1",)"),
      std::string::npos);

  kernel::KernelView k{.version = "2.4.5",
                       .channel = "local",
                       .origin = "local",
                       .capability_count = 1,
                       .capabilities = {"--dev-name"},
                       .used_by = {"office"}};
  EXPECT_TRUE(to_json_compact(k).ends_with(
      R"("capability_count":1,"capabilities":["--dev-name"],"limits":[],)"
      R"("core_path":"","cli_path":"","used_by":["office"],"is_default":false})"));
  testing::expect_writers_agree(k);
  testing::expect_writers_agree(
      kernel::RemoteKernelView{.version = "2.4.5", .asset_size = 18446744073709551615ull});
  testing::expect_writers_agree(kernel::KernelVerifyResult{.version = "2.4.5", .ok = true});
  testing::expect_writers_agree(SettingsView{.log_retain_days = 7});
  EXPECT_EQ(to_json_compact(AclApplyResult{2, "table inet quorbel_acl {\n}"}),
            R"({"applied":2,"script":"table inet quorbel_acl {\n}"})");
  EXPECT_EQ(to_json_compact(std::vector<ProbeResult>{{"a", true, 12}}),
            R"([{"id":"a","ok":true,"latency_ms":12}])");
}

}  // namespace
}  // namespace qrb::ipc
