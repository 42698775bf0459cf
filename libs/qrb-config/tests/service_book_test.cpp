#include "qrb/config/service_book.hpp"

#include <functional>

#include "book_test_util.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::config {
namespace {

using namespace qrb::config::testing;
using ServiceBookTest = testing::TempHome;

ServiceProfile valid_service() {
  ServiceProfile s = ServiceProfile::create("NAS", ServiceKind::Http, "inst-1", "nas.lan", 8080);
  s.username = "admin";
  return s;
}

TEST(ServiceBookRules, EachRuleInOrderWithItsMessage) {
  const auto name = [](std::string v) { return set_field(&ServiceProfile::name, v); };
  const auto host = [](std::string v) { return set_field(&ServiceProfile::host, v); };
  const auto user = [](std::string v) { return set_field(&ServiceProfile::username, v); };
  const std::string bad_host_chars = invalid("service.host", "only host names or IPv4 addresses are allowed");
  const std::string bad_label = invalid("service.host", "each dot-separated label must be 1..=63 chars");
  const std::string hyphen = invalid("service.host", "labels must not start or end with a hyphen");
  const std::string bad_user =
      invalid("service.username", "only letters, digits, dot, underscore and hyphen are allowed");
  const std::string label63 = repeat("a", 63);
  std::vector<RuleCase<ServiceProfile>> cases = {
      {"valid", {}, "ok"},
      {"empty name before the rest",
       [](ServiceProfile& s) {
         s.name = "";
         s.host = "";
         s.port = 0;
       },
       invalid("service.name", "must not be empty")},
      {"64 characters", name(repeat("服", 64)), "ok"},
      {"65 characters", name(repeat("a", 65)), invalid("service.name", "length must be <= 64 chars")},
      {"leading blank", name(" NAS"), invalid("service.name", "must not start or end with whitespace")},
      {"control character", name("N\x01S"), invalid("service.name", "must not contain control characters")},
      {"blank instance before host",
       [](ServiceProfile& s) {
         s.instance_id = "   ";
         s.host = "";
       },
       invalid("service.instance_id", "must not be empty")},
      {"instance that names nothing", set_field(&ServiceProfile::instance_id, "no-such-instance"), "ok"},
      {"IPv4 address", host("10.144.0.5"), "ok"},
      {"numbers are not range-checked", host("10.144.0.300"), "ok"},
      {"underscore", host("my_nas"), "ok"},
      {"hyphen inside", host("a-b.c"), "ok"},
      {"empty host", host(""), invalid("service.host", "must not be empty")},
      {"253 bytes of labels", host(label63 + "." + label63 + "." + label63 + "." + repeat("a", 61)), "ok"},
      {"254 bytes of labels", host(label63 + "." + label63 + "." + label63 + "." + repeat("a", 62)),
       invalid("service.host", "length must be <= 253")},
      {"length before characters", host(repeat(" ", 254)), invalid("service.host", "length must be <= 253")},
      {"blank", host("nas lan"), bad_host_chars},
      {"port", host("nas:80"), bad_host_chars},
      {"url", host("http://nas"), bad_host_chars},
      {"non-ASCII", host("näs.lan"), bad_host_chars},
      {"characters before labels", host(".nas lan"), bad_host_chars},
      {"trailing dot", host("nas.lan."), bad_label},
      {"leading dot", host(".nas"), bad_label},
      {"two dots", host("nas..lan"), bad_label},
      {"64 character label", host(repeat("a", 64) + ".lan"), bad_label},
      {"leading hyphen", host("-nas.lan"), hyphen},
      {"trailing hyphen", host("nas-.lan"), hyphen},
      {"labels left to right", host("-nas..lan"), hyphen},
      {"http without port", set_field(&ServiceProfile::port, 0),
       invalid("service.port", "must be between 1 and 65535")},
      {"custom without port",
       [](ServiceProfile& s) {
         s.kind = ServiceKind::Custom;
         s.port = 0;
       },
       "ok"},
      {"empty username", user(""), "ok"},
      {"username characters", user("john.doe_1-a"), "ok"},
      {"64 character username", user(repeat("u", 64)), "ok"},
      {"65 character username", user(repeat("u", 65)),
       invalid("service.username", "length must be <= 64 chars")},
      {"blank in username", user("john doe"), bad_user},
      {"backslash in username", user("DOMAIN\\john"), bad_user},
  };
  add_note_cases(cases, "service.note");
  expect_rules(valid_service(), cases, validate_service);
}

TEST(ServiceBookRules, CreateTrimsAndEndpointTextLeavesOutPortZero) {
  ServiceProfile s = ServiceProfile::create(" NAS ", ServiceKind::Custom, " inst ", " nas.lan ", 0);
  EXPECT_EQ(s.name, "NAS");
  EXPECT_EQ(s.instance_id, "inst");
  EXPECT_EQ(s.host, "nas.lan");
  EXPECT_EQ(s.endpoint_text(), "nas.lan");
  s.port = 8080;
  EXPECT_EQ(s.endpoint_text(), "nas.lan:8080");
}

TEST_F(ServiceBookTest, AddTrimsEveryTextAndChecksNamesExactly) {
  auto found = store().find_service("x");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(home() / "services.qrb.toml"));

  auto added = store().add_service(" NAS ", ServiceKind::Custom, " inst ", " nas.lan ", 0, " admin ", " ");
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->username, "admin");
  EXPECT_EQ(
      slurp(home() / "services.qrb.toml"),
      "schema_version = 1\n\n[[services]]\nid = \"" + added->id +
          "\"\nname = \"NAS\"\nkind = \"custom\"\ninstance_id = \"inst\"\nhost = \"nas.lan\"\nport = 0\n"
          "username = \"admin\"\ncreated_at = \"" +
          added->created_at + "\"\nupdated_at = \"" + added->updated_at + "\"\n");

  EXPECT_EQ(outcome(store().add_service("NAS", ServiceKind::Http, "inst", "bad host", 0, "", "")),
            invalid("service.name", "service name already exists: `NAS`"));
  EXPECT_EQ(outcome(store().add_service("nas", ServiceKind::Http, "inst", "nas.lan", 0, "", "")),
            invalid("service.port", "must be between 1 and 65535"));
  ASSERT_EQ(outcome(store().add_service("nas", ServiceKind::Ssh, "inst", "nas.lan", 22, "", "")), "ok");

  found = store().find_service(added->id);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, *added);
}

TEST_F(ServiceBookTest, UpdateReplacesEveryFieldAndFirstOfRepeatedIds) {
  const std::string entry =
      "kind = \"rdp\"\ninstance_id = \"i\"\nhost = \"pc\"\nport = 3389\nusername = \"me\"\nnote = \"n\"\n"
      "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n";
  spit(home() / "services.qrb.toml", "schema_version = 1\n[[services]]\nid = \"s\"\nname = \"PC\"\n" + entry +
                                         "[[services]]\nid = \"s\"\nname = \"Other\"\n" + entry);
  EXPECT_EQ(outcome(store().update_service("nope", "Other", ServiceKind::Rdp, "i", "pc", 1, "", "")),
            "service not found: nope");
  EXPECT_EQ(outcome(store().update_service("s", "PC", ServiceKind::Rdp, "i", "pc", 3389, "", "")), "ok");
  // Both entries carry id "s": the first is the one checked against and the one changed.
  auto updated = store().update_service("s", " Desk ", ServiceKind::Ssh, " j ", " desk ", 22, "", "");
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->id, "s");
  EXPECT_EQ(updated->kind, ServiceKind::Ssh);
  EXPECT_EQ(updated->instance_id, "j");
  EXPECT_EQ(updated->host, "desk");
  EXPECT_EQ(updated->username, "");
  EXPECT_EQ(updated->note, "");
  EXPECT_EQ(updated->created_at, kOldStamp);
  EXPECT_NE(updated->updated_at, kOldStamp);

  auto found = store().find_service("s");
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->name, "Desk");  // sorted ahead of "Other" at the save

  ASSERT_EQ(outcome(store().remove_service("s")), "ok");
  EXPECT_EQ(slurp(home() / "services.qrb.toml"), "schema_version = 1\nservices = []\n");
  EXPECT_EQ(outcome(store().remove_service("s")), "service not found: s");
}

TEST_F(ServiceBookTest, StoredDuplicateBlocksFindToo) {
  const std::string entry =
      "kind = \"ssh\"\ninstance_id = \"i\"\nhost = \"h\"\nport = 22\n"
      "created_at = \"2020-01-01T00:00:00Z\"\nupdated_at = \"2020-01-01T00:00:00Z\"\n";
  spit(home() / "services.qrb.toml", "schema_version = 1\n[[services]]\nid = \"1\"\nname = \"x\"\n" + entry +
                                         "[[services]]\nid = \"2\"\nname = \"x\"\n" + entry);
  EXPECT_EQ(outcome(store().find_service("1")), invalid("service.name", "duplicate service name: `x`"));
}

}  // namespace
}  // namespace qrb::config
