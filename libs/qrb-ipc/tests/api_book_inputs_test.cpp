/*
 * Fixes how the page's JSON inputs for members, services, access rules, networks, servers,
 * settings, kernels and probe targets are read. Good inputs are checked field by field, bad ones
 * against the exact error text. The readers share their rules: camelCase keys, an object or an
 * array by position, unknown keys ignored, and defaults for optional fields. Changing a field's
 * position or making it required alters the expected texts here.
 */
#include "qrb/ipc/api_book_inputs.hpp"

#include "api_test_support.hpp"
#include "qrb/ipc/api_system_inputs.hpp"
#include "qrb/kernel/download_ops.hpp"
#include "qrb/kernel/kernel_ops.hpp"

namespace qrb::ipc {
namespace {

using config::AclAction;
using config::AclDirection;
using config::AclProtocol;
using config::MemberRole;
using config::ServiceKind;
using testing::read_ok;
using testing::ReadCase;

TEST(BookInputs, MissingOptionalKeysTakeTheirDefaults) {
  auto m = read_ok<UpsertMemberInput>(R"({"name":"li","role":"owner","instance_id":"x","extra":[1,2]})");
  EXPECT_EQ(m.role, MemberRole::Owner);
  EXPECT_FALSE(m.instance_id);  // snake_case is another key
  EXPECT_EQ(m.note, "");
  // A null instanceId is the same as leaving the key out.
  EXPECT_FALSE(read_ok<UpsertMemberInput>(R"({"name":"li","role":"guest","instanceId":null})").instance_id);
  // A variant may also be written as a map with the variant as its single key and null as the
  // value.
  EXPECT_EQ(read_ok<UpsertMemberInput>(R"({"name":"li","role":{"guest":null}})").role, MemberRole::Guest);
  // Two of four elements are enough here, since the note and the instance id have defaults.
  EXPECT_EQ(read_ok<UpsertMemberInput>(R"(["li","member"])").role, MemberRole::Member);

  // The reader checks only that the port fits u16, so 0 gets through; a further range rule is not
  // its task.
  auto s = read_ok<AddServiceInput>(R"({"name":"nas","kind":"custom","instanceId":"i","host":"h","port":0})");
  EXPECT_EQ(s.kind, ServiceKind::Custom);
  EXPECT_EQ(s.port, 0);
  EXPECT_EQ(s.username, "");

  // A rule without the enabled key is on, and a null localPort means no port.
  auto r = read_ok<UpsertAclRuleInput>(
      R"({"name":"r","action":"block","direction":"out","protocol":"any","localPort":null,"remoteCidr":"10.0.0.0/8"})");
  EXPECT_TRUE(r.enabled);
  EXPECT_EQ(r.action, AclAction::Block);
  EXPECT_EQ(r.direction, AclDirection::Out);
  EXPECT_EQ(r.protocol, AclProtocol::Any);
  EXPECT_FALSE(r.local_port);
  // The order is name, enabled, action, direction, protocol, local port, remote CIDR; the eighth
  // element is left out and defaulted.
  auto ra = read_ok<UpsertAclRuleInput>(R"(["r",false,"allow","in","tcp",22,"10.0.0.0/8"])");
  EXPECT_FALSE(ra.enabled);
  EXPECT_EQ(ra.local_port, std::optional<std::uint16_t>(22));

  auto n = read_ok<UpsertNetworkInput>(R"(["office"])");
  EXPECT_EQ(n.name, "office");
  EXPECT_FALSE(n.cidr);
  EXPECT_EQ(read_ok<AddServerInput>(R"({"name":"a","addr":"tcp://h:1"})").note, "");
}

TEST(BookInputs, MemberReaderErrorTexts) {
  // Each row pairs an input with the first error it must give. In the row with a numeric note and
  // a numeric name, the 2 is reported, since "name" sorts before "note". Variant names are
  // case-sensitive, and a variant map must hold exactly one key with a null value.
  const ReadCase cases[] = {
      {R"({"name":"li","role":"Member"})",
       "unknown variant `Member`, expected one of `owner`, `member`, `guest`"},
      {R"({"name":"li","role":{"guest":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"name":"li","role":{}})", "invalid value: map, expected map with a single key"},
      {R"({"name":"li","role":7})", "invalid type: integer `7`, expected string or map"},
      {R"({"name":"li","role":"owner","note":null})", "invalid type: null, expected a string"},
      // Present keys are read before missing ones are reported, in byte order of the keys.
      {R"({"role":"admin"})", "unknown variant `admin`, expected one of `owner`, `member`, `guest`"},
      {R"({"note":1,"name":2})", "invalid type: integer `2`, expected a string"},
      {R"({"name":"li"})", "missing field `role`"},
      {R"(["li"])", "invalid length 1, expected struct UpsertMemberInput with 4 elements"},
      {R"(["li","owner",null,"",1])", "invalid length 5, expected fewer elements in array"},
      {R"("li")", "invalid type: string \"li\", expected struct UpsertMemberInput"},
  };
  testing::expect_errors<UpsertMemberInput>(cases);
}

TEST(BookInputs, ServiceNetworkAndServerReaderErrorTexts) {
  // A whole number written as 80.0 is still a float and refused, while 65536 is an integer just
  // past the u16 limit. The ftp row lacks three required keys, yet the bad kind is what is
  // reported.
  const ReadCase services[] = {
      {R"({"name":"n","kind":"ssh","instanceId":"i","host":"h"})", "missing field `port`"},
      {R"({"name":"n","kind":"ssh","instanceId":"i","host":"h","port":"80"})",
       "invalid type: string \"80\", expected u16"},
      {R"({"name":"n","kind":"ssh","instanceId":"i","host":"h","port":80.0})",
       "invalid type: floating point `80.0`, expected u16"},
      {R"({"name":"n","kind":"ssh","instanceId":"i","host":"h","port":65536})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"name":"n","kind":"ssh","instanceId":"i","host":"h","port":-1})",
       "invalid value: integer `-1`, expected u16"},
      {R"({"name":"n","kind":"ftp"})",
       "unknown variant `ftp`, expected one of `http`, `https`, `rdp`, `ssh`, `smb`, `custom`"},
      {R"(["n","ssh","i","h"])", "invalid length 4, expected struct AddServiceInput with 7 elements"},
  };
  testing::expect_errors<AddServiceInput>(services);
  // Only the name is required; a cidr may be absent but must be a string when given as a number is
  // refused.
  const ReadCase networks[] = {
      {R"({})", "missing field `name`"},
      {R"([])", "invalid length 0, expected struct UpsertNetworkInput with 3 elements"},
      {R"({"name":"n","cidr":24})", "invalid type: integer `24`, expected a string"},
  };
  testing::expect_errors<UpsertNetworkInput>(networks);
  // Same keys, different record names in the texts.
  EXPECT_EQ(testing::read_error<AddServerInput>(R"(["a"])"),
            "invalid length 1, expected struct AddServerInput with 3 elements");
  // Add and update inputs need the same fields, so the struct name in the text is what tells them
  // apart.
  EXPECT_EQ(testing::read_error<UpdateServerInput>(R"(["a"])"),
            "invalid length 1, expected struct UpdateServerInput with 3 elements");
  EXPECT_EQ(testing::read_error<UpdateServerInput>("true"),
            "invalid type: boolean `true`, expected struct UpdateServerInput");
}

TEST(BookInputs, AclRuleReaderErrorTexts) {
  // The length in an array error is the index of the first required element not found, which can
  // exceed the number given. For ["r"], index 1 is enabled and has a default, so action at index 2
  // is reported as length 2. With five elements, the optional local port at index 5 is passed over
  // and remoteCidr gives length 6. A default covers an absent element only: a null for enabled is
  // an error.
  const ReadCase cases[] = {
      {R"({"name":"r","enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"r","action":"allow","direction":"in","protocol":"tcp"})", "missing field `remoteCidr`"},
      {R"({"name":"r","action":"allow","direction":"in","protocol":"tcp","remote_cidr":"10.0.0.0/8"})",
       "missing field `remoteCidr`"},
      {R"({"name":"r","action":"Allow"})", "unknown variant `Allow`, expected `allow` or `block`"},
      {R"({"name":"r","direction":"up"})", "unknown variant `up`, expected `in` or `out`"},
      {R"({"name":"r","protocol":"icmp"})", "unknown variant `icmp`, expected one of `tcp`, `udp`, `any`"},
      {R"({"name":"r","localPort":70000})", "invalid value: integer `70000`, expected u16"},
      {R"(["r"])", "invalid length 2, expected struct UpsertAclRuleInput with 8 elements"},
      {R"(["r",true,"allow","in","tcp"])",
       "invalid length 6, expected struct UpsertAclRuleInput with 8 elements"},
      {R"(["r",null,"allow"])", "invalid type: null, expected a boolean"},
  };
  testing::expect_errors<UpsertAclRuleInput>(cases);
}

TEST(SystemInputs, SettingsPatch) {
  // Three spellings of an empty patch: no keys, no elements, and a null beside a snake_case key
  // that is ignored.
  for (const char* json : {"{}", "[]", R"({"autoStart":null,"auto_start":true})"}) {
    auto p = read_ok<UpdateSettingsInput>(json);
    // This tests whether the optionals hold a value, so a field read as false would fail here too.
    EXPECT_FALSE(p.auto_start || p.resume_on_launch || p.log_retain_days) << json;
  }
  // The largest u32 is accepted, and false is a value of its own, distinct from a field left out.
  auto p = read_ok<UpdateSettingsInput>(R"([true,false,4294967295])");
  EXPECT_EQ(p.auto_start, true);
  EXPECT_EQ(p.resume_on_launch, false);
  EXPECT_EQ(p.log_retain_days, 4294967295u);
  // A null field is allowed but a null in place of the whole patch is not. The retention limit
  // sits between 4294967295, accepted above, and 4294967296. Since each field is optional, an
  // array here fails on length only when it is too long.
  const ReadCase cases[] = {
      {"null", "invalid type: null, expected struct UpdateSettingsInput"},
      {R"({"logRetainDays":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"logRetainDays":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"logRetainDays":7.5})", "invalid type: floating point `7.5`, expected u32"},
      {R"({"autoStart":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"([true,true,7,1])", "invalid length 4, expected fewer elements in array"},
  };
  testing::expect_errors<UpdateSettingsInput>(cases);
}

TEST(SystemInputs, KernelInputsAndProbeTargets) {
  // All three import fields are required, in both the object and the array form.
  EXPECT_EQ(testing::read_error<kernel::ImportKernelInput>(R"({"version":"2.4.5","corePath":"/a"})"),
            "missing field `cliPath`");
  EXPECT_EQ(testing::read_error<kernel::ImportKernelInput>(R"(["2.4.5","/a"])"),
            "invalid length 2, expected struct ImportKernelInput with 3 elements");
  // With a single field the text says "element", not "elements".
  EXPECT_EQ(testing::read_error<kernel::DownloadKernelInput>("[]"),
            "invalid length 0, expected struct DownloadKernelInput with 1 element");
  EXPECT_EQ(read_ok<kernel::DownloadKernelInput>(R"(["2.4.5"])").version, "2.4.5");

  using Targets = std::vector<ProbeTarget>;
  EXPECT_TRUE(read_ok<Targets>("[]").empty());
  // Objects and arrays may be mixed in one list, since each target is read on its own.
  auto two = read_ok<Targets>(R"([{"id":"a","host":"127.0.0.1","port":1},["b","localhost",2]])");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].id, "a");
  EXPECT_EQ(two[1].host, "localhost");
  EXPECT_EQ(two[1].port, 2);
  // One bad target fails the whole list, even after a good one, and the text does not say which
  // position it had. A single target must still be wrapped in an array.
  const ReadCase cases[] = {
      {R"({"id":"a"})", "invalid type: map, expected a sequence"},
      {R"([{"id":"a","host":"h"}])", "missing field `port`"},
      {R"([{"id":"a","host":"h","port":1},["b","h"]])",
       "invalid length 2, expected struct ProbeTarget with 3 elements"},
      {R"(["a"])", "invalid type: string \"a\", expected struct ProbeTarget"},
  };
  testing::expect_errors<Targets>(cases);
}

}  // namespace
}  // namespace qrb::ipc
