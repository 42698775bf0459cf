// The two request paths end to end through the backend harness: the command table's
// argument texts and the dispatcher's error records, name matching, and the answers' bytes.
#include <gtest/gtest.h>

#include "harness_client.hpp"
#include "qrb/commands/command_table.hpp"
#include "qrb/commands/recording_shell.hpp"
#include "qrb/config/json_codec.hpp"

namespace qrb::commands::testing {
namespace {

// One request line and the whole answer expected for it. In the rows that go through call(), the
// answer is "ok " or "err " followed by the reply's JSON text.
struct Case {
  std::string request;
  std::string reply;
};

class ArgumentsTest : public HarnessTest {
 protected:
  // Sends the rows one after another to the same harness, so a row that changed stored data would
  // affect those after it. A mismatch prints its request and the loop goes on, so one run shows
  // all the failing rows.
  void expect_all(std::initializer_list<Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(call(c.request), c.reply) << c.request;
  }
};

// On the `cmd` path a refused argument is a plain JSON string, not a record with code and hint.
// For one required key the first rows separate four cases with different wording: absent, null,
// wrong type, and a payload sent as bytes.
TEST_F(ArgumentsTest, TableRefusesMissingNullAndMistypedArguments) {
  // Wording depends on what is wrong: -5 for a count has the right kind but a bad range and gives
  // "invalid value", while "50" in quotes gives "invalid type". No row needs stored data, because
  // each request is refused while its arguments are being read; ids such as "x" do not have to
  // exist.
  expect_all({
      {R"({"cmd":"start_instance"})",
       R"(err "invalid args `instanceId` for command `start_instance`: command start_instance missing required key instanceId")"},
      {R"({"cmd":"start_instance","args":{"instanceId":null}})",
       R"(err "invalid args `instanceId` for command `start_instance`: invalid type: null, expected a string")"},
      {R"({"cmd":"start_instance","args":{"instanceId":42}})",
       R"(err "invalid args `instanceId` for command `start_instance`: invalid type: integer `42`, expected a string")"},
      {R"({"cmd":"start_instance","bytes":true})",
       R"(err "invalid args `instanceId` for command `start_instance`: command start_instance expected a value for key instanceId but the IPC call used a bytes payload")"},
      // The first argument in reading order is the one named.
      {R"({"cmd":"update_instance"})",
       R"(err "invalid args `instanceId` for command `update_instance`: command update_instance missing required key instanceId")"},
      {R"({"cmd":"update_instance","args":{"instanceId":"x"}})",
       R"(err "invalid args `patch` for command `update_instance`: command update_instance missing required key patch")"},
      {R"({"cmd":"update_server","args":{"input":{"name":"a","addr":"tcp://a:1"}}})",
       R"(err "invalid args `serverId` for command `update_server`: command update_server missing required key serverId")"},
      {R"({"cmd":"invite_member","args":{"instanceId":"i"}})",
       R"(err "invalid args `memberId` for command `invite_member`: command invite_member missing required key memberId")"},
      // Optional counts and flags refuse other types; null and absent take the default.
      {R"({"cmd":"instance_log","args":{"instanceId":"x","lines":-5}})",
       R"(err "invalid args `lines` for command `instance_log`: invalid value: integer `-5`, expected u64")"},
      {R"({"cmd":"instance_log","args":{"instanceId":"x","lines":"50"}})",
       R"(err "invalid args `lines` for command `instance_log`: invalid type: string \"50\", expected u64")"},
      {R"({"cmd":"share_instance","args":{"instanceId":"x","includeSecret":"true"}})",
       R"(err "invalid args `includeSecret` for command `share_instance`: invalid type: string \"true\", expected a boolean")"},
      {R"({"cmd":"upsert_member","args":{"memberId":7,"input":{"name":"a","role":"member"}}})",
       R"(err "invalid args `memberId` for command `upsert_member`: invalid type: integer `7`, expected a string")"},
      // Records: the reader's own text; a null settings patch is not an empty one.
      {R"({"cmd":"create_instance","args":{"input":{}}})",
       R"(err "invalid args `input` for command `create_instance`: missing field `name`")"},
      {R"({"cmd":"update_settings","args":{"input":null}})",
       R"(err "invalid args `input` for command `update_settings`: invalid type: null, expected struct UpdateSettingsInput")"},
      {R"({"cmd":"probe_endpoints","args":{"targets":{}}})",
       R"(err "invalid args `targets` for command `probe_endpoints`: invalid type: map, expected a sequence")"},
      {R"({"cmd":"download_kernel","args":{"input":{"version":7}}})",
       R"(err "invalid args `input` for command `download_kernel`: invalid type: integer `7`, expected a string")"},
  });
}

// Names are compared byte for byte, without folding case or trimming, and the refusal repeats the
// name as sent. That is why the row with a trailing space expects two spaces before "not found".
TEST_F(ArgumentsTest, TableMatchesNamesExactly) {
  // The last row shows where the layers meet: the table accepts "" as a string, and the E3001
  // record comes from the operation that rejects it as a path component. The dispatcher path stops
  // the same value earlier, with B1005.
  expect_all({
      {R"({"cmd":"Start_instance"})", R"(err "Command Start_instance not found")"},
      {R"({"cmd":"start_instance "})", R"(err "Command start_instance  not found")"},
      {R"({"cmd":"list_instance"})", R"(err "Command list_instance not found")"},
      // Extra keys are ignored; updater_enabled answers true whatever it is sent.
      {R"({"cmd":"list_instances","args":{"instanceId":"x"}})", "ok []"},
      {R"({"cmd":"updater_enabled","args":{"x":[1,2]}})", "ok true"},
      {R"({"cmd":"updater_enabled","bytes":true})", "ok true"},
      // An empty id reaches the operation: the table makes no emptiness check.
      {R"({"cmd":"get_instance","args":{"instanceId":""}})",
       R"(err {"code":"E3001","detail":"invalid field `id`: `` is not a safe path component","hint":"打开实例配置修正高亮字段","message":"配置字段不合法"})"},
  });
}

// These requests fail before any command is looked up, because the envelope around it is wrong.
// The answer is a line starting with "bad" and a tab instead of "ok" or "err".
TEST_F(ArgumentsTest, MalformedEnvelopesAreAnsweredWithABadLineAndTheHarnessGoesOn) {
  // The flags take true or false and nothing else: 1, null, "no" and [false] are all refused. Null
  // is not read as absent here, unlike for optional arguments. The row with a tag expects the same
  // bare line, without the tag in it.
  const Case cases[] = {
      {R"({"cmd":"list_instances","bytes":1})", "bad\t`bytes` is not a boolean"},
      {R"({"cmd":"list_instances","bytes":null})", "bad\t`bytes` is not a boolean"},
      {R"({"cmd":"list_instances","wait":"no"})", "bad\t`wait` is not a boolean"},
      {R"({"cmd":"list_instances","tag":"t","wait":[false]})", "bad\t`wait` is not a boolean"},
      {R"([{"cmd":"list_instances"}])", "bad\tnot an object"},
  };
  for (const auto& c : cases) {
    // Written and read as raw lines, to compare the "bad" line exactly as the harness prints it.
    // Each answer has to be read before the next request, or later rows would be compared with the
    // wrong line.
    h().write_line(c.request);
    EXPECT_EQ(h().next_line(), c.reply) << c.request;
  }
  // A line the parser refuses names the parser's fault.
  h().write_line(R"({"cmd":)");
  // Just the prefix is checked, since the rest is the JSON parser's own wording.
  EXPECT_TRUE(h().next_line().starts_with("bad\t")) << "truncated request";
  // After six bad lines an ordinary request must still get its own answer, which also shows that
  // no stray line was left in between. It sets both flags to real booleans, the form refused above
  // in other types.
  EXPECT_EQ(call(R"({"cmd":"list_instances","bytes":false,"wait":true})"), "ok []");
  // Bad lines must not turn the final status into a failure; the error output is printed if they
  // do.
  EXPECT_EQ(h().finish(), 0) << h().stderr_text();
}

// The `dispatch` path answers with records that carry a code, a hint and a message. B1006 is for
// an unknown name, B1005 for a bad argument. Commands such as quit_app and probe_endpoints are
// known to the table but not here, and dispatch_cmd is unknown too, so the dispatcher cannot be
// asked to call itself.
TEST_F(ArgumentsTest, DispatcherAnswersItsOwnErrorRecords) {
  // Shared by four rows: no args, null, an array and an empty object all count as a missing key.
  const char* missing =
      R"(err {"code":"B1005","detail":"missing key `instanceId`","hint":"检查调用方入参结构","message":"缺少参数 `instanceId`"})";
  // A key that is present with null is not missing: it is refused as the wrong type, with the
  // reader's text in `detail`. A string of blanks has the right type but is refused as empty, and
  // that record has no `detail`. When several keys are missing, the one named is the first the
  // command reads: serverId before input for update_server.
  expect_all({
      {R"({"dispatch":"quit_app"})",
       R"(err {"code":"B1006","hint":"前后端版本不一致，请重新构建前端","message":"未知命令 `quit_app`"})"},
      {R"({"dispatch":"probe_endpoints","args":{}})",
       R"(err {"code":"B1006","hint":"前后端版本不一致，请重新构建前端","message":"未知命令 `probe_endpoints`"})"},
      {R"({"dispatch":"dispatch_cmd"})",
       R"(err {"code":"B1006","hint":"前后端版本不一致，请重新构建前端","message":"未知命令 `dispatch_cmd`"})"},
      {R"({"dispatch":"List_servers"})",
       R"(err {"code":"B1006","hint":"前后端版本不一致，请重新构建前端","message":"未知命令 `List_servers`"})"},
      {R"({"dispatch":"get_instance"})", missing},
      {R"({"dispatch":"get_instance","args":null})", missing},
      {R"({"dispatch":"get_instance","args":["x"]})", missing},
      {R"({"dispatch":"get_instance","args":{}})", missing},
      {R"({"dispatch":"get_instance","args":{"instanceId":42}})",
       R"(err {"code":"B1005","detail":"invalid type: integer `42`, expected a string","hint":"对照 api 定义检查字段名与类型","message":"参数 `instanceId` 结构不合法"})"},
      {R"({"dispatch":"get_instance","args":{"instanceId":null}})",
       R"(err {"code":"B1005","detail":"invalid type: null, expected a string","hint":"对照 api 定义检查字段名与类型","message":"参数 `instanceId` 结构不合法"})"},
      {R"({"dispatch":"get_instance","args":{"instanceId":"   "}})",
       R"(err {"code":"B1005","hint":"检查调用方入参","message":"参数 `instanceId` 不能为空"})"},
      {R"({"dispatch":"update_server"})",
       R"(err {"code":"B1005","detail":"missing key `serverId`","hint":"检查调用方入参结构","message":"缺少参数 `serverId`"})"},
      {R"({"dispatch":"update_server","args":{"serverId":"s"}})",
       R"(err {"code":"B1005","detail":"missing key `input`","hint":"检查调用方入参结构","message":"缺少参数 `input`"})"},
      {R"({"dispatch":"invite_member","args":{}})",
       R"(err {"code":"B1005","detail":"missing key `memberId`","hint":"检查调用方入参结构","message":"缺少参数 `memberId`"})"},
      {R"({"dispatch":"create_instance","args":{"input":{}}})",
       R"(err {"code":"B1005","detail":"missing field `name`","hint":"对照 api 定义检查字段名与类型","message":"参数 `input` 结构不合法"})"},
      // Optional values never fail: a text memberId of the wrong type is simply absent.
      {R"({"dispatch":"upsert_member","args":{"memberId":7,"input":{"name":"  ","role":"member"}}})",
       R"(err {"code":"B1005","hint":"写个能认出来的名字，例如「小李的笔记本」","message":"成员名不能为空"})"},
  });
}

TEST_F(ArgumentsTest, DispatchCmdRunsTheDispatcherNotTheApplicationCommands) {
  // The command that runs is the one in args.name; `cmd` just selects the bridge into the
  // dispatcher. quit_app exists in the table, so a lookup there by mistake would really ask the
  // shell to quit.
  auto ex = h().send(R"({"cmd":"dispatch_cmd","args":{"name":"quit_app"}})");
  EXPECT_FALSE(ex.ok);
  // These are the same bytes as for a direct `dispatch` of quit_app: the bridge adds no wrapping
  // of its own.
  EXPECT_EQ(ex.bytes,
            R"({"code":"B1006","hint":"前后端版本不一致，请重新构建前端","message":"未知命令 `quit_app`"})");
  EXPECT_TRUE(ex.shell.empty());  // nothing quit
  // Success passes through unchanged as well, and shows that the refusal above was about the name
  // and not about the bridge.
  EXPECT_EQ(call(R"({"cmd":"dispatch_cmd","args":{"name":"list_servers"}})"), "ok []");
  // Without args the dispatcher gets null, so a required key is missing.
  EXPECT_EQ(
      call(R"({"cmd":"dispatch_cmd","args":{"name":"get_instance"}})"),
      R"(err {"code":"B1005","detail":"missing key `instanceId`","hint":"检查调用方入参结构","message":"缺少参数 `instanceId`"})");
}

// The same stored data leaves by two routes. The table keeps the fields in declared order, while
// the dispatcher sorts the keys, so the bytes differ although the content is equal. Code that
// compares or caches reply bytes must not mix the two.
TEST_F(ArgumentsTest, BothPathsAnswerTheSameRecordInTheirOwnKeyOrder) {
  // The input is a sequence of values in place of an object with named fields, and the table
  // accepts that form too. One server has to exist, because an empty list is "[]" on both paths
  // and would show no key order.
  auto added = h().send(R"({"cmd":"add_server","args":{"input":["pub","tcp://1.2.3.4:11010","n"]}})");
  ASSERT_TRUE(added.ok) << added.bytes;
  const auto table = h().send(R"({"cmd":"list_servers"})");
  const auto dispatched = h().send(R"({"dispatch":"list_servers"})");
  // Both must have succeeded before the bytes are parsed: value() on a failed parse would hide the
  // real cause.
  ASSERT_TRUE(table.ok && dispatched.ok);
  // Adding a server answers with the whole list, byte for byte what list_servers returns
  // afterwards.
  EXPECT_EQ(table.bytes, added.bytes);
  // Compared as parsed values, since the texts differ in key order.
  EXPECT_EQ(config::parse_json(table.bytes).value(), config::parse_json(dispatched.bytes).value());
  // A match at position 0 means the text begins this way, so `id` is the first key of the first
  // record.
  EXPECT_EQ(table.bytes.find(R"([{"id":")"), 0u) << table.bytes;              // declaration order
  EXPECT_EQ(dispatched.bytes.find(R"([{"addr":")"), 0u) << dispatched.bytes;  // ascending keys
}

}  // namespace
}  // namespace qrb::commands::testing

namespace qrb::commands::testing {
namespace {

TEST_F(ArgumentsTest, APayloadThatIsNotJsonNamesTheParserAndStaysValidText) {
  // Found by the fuzzer: the parser's text quoted the invalid byte, and the answer with it was
  // no valid JSON text. Sent in-process, since a request line of the harness must be JSON.
  RecordingShell shell;
  // The shell is declared before the table that is built on it, so it is destroyed after the
  // table.
  CommandTable table(shell);
  // The payload is an opening quote followed by the byte 0xD4: a string that never ends and is not
  // valid UTF-8 either.
  auto r = table.call({"updater_enabled", "\"\xd4"});
  EXPECT_EQ(r, (Reply{true, "true"}));  // no arguments: nothing to refuse
  // The same payload now matters, because this command has to read `targets` from it.
  auto refused = table.call({"probe_endpoints", "\"\xd4"});
  ASSERT_FALSE(refused.ok);
  // The refusal must itself parse as JSON although the bad byte took part in causing it; copying
  // that byte raw into the answer would fail here.
  auto parsed = config::parse_json(refused.json);
  ASSERT_TRUE(parsed) << refused.json;
  // Just the part in front of the parser's text is fixed: which argument and which command were
  // refused. Comparing more would tie the test to the parser's wording.
  EXPECT_EQ(parsed->get<std::string>().rfind("invalid args `targets` for command `probe_endpoints`: ", 0),
            0u);
}

}  // namespace
}  // namespace qrb::commands::testing

namespace qrb::commands::testing {
namespace {

// One row per family for each path: the first argument that fails, named in both wordings.
TEST_F(ArgumentsTest, EveryFamilyRefusesItsArgumentsOnBothPaths) {
  // The middle part of a dispatcher record. It starts with the quote that closes `detail` and ends
  // at the backtick that opens the argument's name, so a row writes its detail text, then this,
  // then the name and the closing words. For "input" that yields one complete record.
  const std::string refused_hint = R"(","hint":"对照 api 定义检查字段名与类型","message":"参数 `)";
  // Rows for the same command put both wordings side by side, a string from the table and a record
  // from the dispatcher. In the upsert_acl_rule rows ruleId is null on one path and 3 on the
  // other, and both complaints are about `action` inside `input`: an optional id of the wrong type
  // does not stop the dispatcher. The last row fails in the table, which checks the `name` of
  // dispatch_cmd before the dispatcher sees anything.
  expect_all({
      {R"({"cmd":"remove_acl_rule","args":{}})",
       R"(err "invalid args `ruleId` for command `remove_acl_rule`: command remove_acl_rule missing required key ruleId")"},
      {R"({"dispatch":"remove_acl_rule","args":{}})",
       R"(err {"code":"B1005","detail":"missing key `ruleId`","hint":"检查调用方入参结构","message":"缺少参数 `ruleId`"})"},
      {R"({"cmd":"upsert_acl_rule","args":{"ruleId":null,"input":{"name":"a"}}})",
       R"(err "invalid args `input` for command `upsert_acl_rule`: missing field `action`")"},
      {R"({"dispatch":"upsert_acl_rule","args":{"ruleId":3,"input":{"name":"a"}}})",
       R"(err {"code":"B1005","detail":"missing field `action`)" + refused_hint + R"(input` 结构不合法"})"},
      {R"({"cmd":"update_settings","args":{"input":{"logRetainDays":-1}}})",
       R"(err "invalid args `input` for command `update_settings`: invalid value: integer `-1`, expected u32")"},
      {R"({"dispatch":"update_settings","args":{"input":null}})",
       R"(err {"code":"B1005","detail":"invalid type: null, expected struct UpdateSettingsInput)" +
           refused_hint + R"(input` 结构不合法"})"},
      {R"({"cmd":"probe_kernel","args":{"version":42}})",
       R"(err "invalid args `version` for command `probe_kernel`: invalid type: integer `42`, expected a string")"},
      {R"({"dispatch":"probe_kernel","args":{"version":42}})",
       R"(err {"code":"B1005","detail":"invalid type: integer `42`, expected a string)" + refused_hint +
           R"(version` 结构不合法"})"},
      {R"({"cmd":"update_service","args":{"input":{}}})",
       R"(err "invalid args `serviceId` for command `update_service`: command update_service missing required key serviceId")"},
      {R"({"dispatch":"update_service","args":{"serviceId":"s","input":{"name":"x"}}})",
       R"(err {"code":"B1005","detail":"missing field `kind`)" + refused_hint + R"(input` 结构不合法"})"},
      {R"({"cmd":"open_service","args":{"serviceId":false}})",
       R"(err "invalid args `serviceId` for command `open_service`: invalid type: boolean `false`, expected a string")"},
      {R"({"dispatch":"instance_metrics","args":{"instanceId":""}})",
       R"(err {"code":"B1005","hint":"检查调用方入参","message":"参数 `instanceId` 不能为空"})"},
      {R"({"cmd":"dispatch_cmd","args":{"name":7}})",
       R"(err "invalid args `name` for command `dispatch_cmd`: invalid type: integer `7`, expected a string")"},
  });
}

}  // namespace
}  // namespace qrb::commands::testing
