/*
 * Pins down how the advanced flags are read from JSON and written back. Reading accepts an object
 * or an array, fills what is absent with defaults and refuses wrong types with exact texts.
 * Writing has three forms, which differ in key order, layout and the treatment of the private key.
 */
#include "qrb/ipc/api_advanced_flags.hpp"

#include "api_test_support.hpp"

namespace qrb::ipc {
namespace {

using config::JsonValue;

TEST(AdvancedFlagsJson, ObjectAndArrayFormsFillDefaults) {
  auto only_mtu = advanced_flags_visit_map(JsonValue::parse(R"({"mtu":1400,"latencyFirst":true})"));
  ASSERT_TRUE(only_mtu) << only_mtu.error();
  // Compared as a whole struct, so a change to a field other than mtu fails too.
  AdvancedFlags expected;
  expected.mtu = 1400;
  EXPECT_EQ(*only_mtu, expected);  // the camelCase key is ignored

  // An array may stop early: the positions it does not reach take their defaults, here all 36.
  EXPECT_EQ(*advanced_flags_visit_seq(JsonValue::array()), AdvancedFlags::defaults());
  // Values go by position: latency_first, private_mode, enable_encryption. The expected struct
  // below starts from the defaults and changes just these three.
  auto three = advanced_flags_visit_seq(JsonValue::parse("[true,false,false]"));
  ASSERT_TRUE(three) << three.error();
  expected = AdvancedFlags::defaults();
  expected.latency_first = true;
  expected.private_mode = false;
  expected.enable_encryption = false;
  EXPECT_EQ(*three, expected);

  EXPECT_EQ(advanced_flags_field("latency_first"), 0u);
  // Indexes count from zero in declaration order, so inserting a field before mtu moves it off 27
  // and changes the meaning of arrays.
  EXPECT_EQ(advanced_flags_field("mtu"), 27u);
  EXPECT_EQ(advanced_flags_field("local_private_key"), 35u);
  EXPECT_FALSE(advanced_flags_value_field("latencyFirst"));
}

// Types are not converted: 1 is no boolean and 1400.0 is no integer. A number outside u16 is
// called an invalid value, not an invalid type.
TEST(AdvancedFlagsJson, WrongTypesAndLengthsAreRefused) {
  const testing::ReadCase cases[] = {
      {R"({"private_mode":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"private_mode":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"mtu":1400.0})", "invalid type: floating point `1400.0`, expected u16"},
      {R"({"mtu":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"mtu":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"dev_name":null})", "invalid type: null, expected a string"},
      {R"("fast")", "invalid type: string \"fast\", expected struct AdvancedFlags"},
  };
  testing::expect_errors<AdvancedFlags>(cases);
  // The 36 default values in declaration order, then one more.
  JsonValue long_array = JsonValue::array();
  // The ordered parser keeps the writer's key order; a sorting one would put the values at the
  // wrong positions.
  const auto in_order = nlohmann::ordered_json::parse(advanced_flags_serialize({}));
  for (const auto& value : in_order) long_array.push_back(JsonValue::parse(value.dump()));
  ASSERT_EQ(long_array.size(), 36u);
  EXPECT_EQ(*advanced_flags_visit_seq(long_array), AdvancedFlags::defaults());
  // Position 37 has no field, so a longer array is an error and not cut short.
  long_array.push_back(false);
  EXPECT_EQ(advanced_flags_visit_seq(long_array).error(),
            "invalid length 37, expected fewer elements in array");
  EXPECT_EQ(advanced_flags_visit_map(JsonValue::array()).error(),
            "invalid type: sequence, expected struct AdvancedFlags");
}

TEST(AdvancedFlagsJson, ThreeWritersAndTheBlankedKey) {
  // The compact writer follows declaration order; the checks on both ends catch a moved first or
  // last field.
  std::string compact = advanced_flags_serialize(AdvancedFlags::defaults());
  EXPECT_EQ(compact.rfind(R"({"latency_first":false,"private_mode":true,"enable_encryption":true,)"
                          R"("encryption_algorithm":"aes-gcm",)",
                          0),
            0u)
      << compact;
  EXPECT_TRUE(compact.ends_with(R"("secure_mode_enabled":false,"local_private_key":""})")) << compact;
  EXPECT_EQ(advanced_flags_to_value(AdvancedFlags::defaults()).size(), 36u);

  // The value form sorts its keys, so accept_dns comes first and use_smoltcp last.
  std::string sorted = config::dump_json(advanced_flags_to_value(AdvancedFlags::defaults()));
  EXPECT_EQ(sorted.rfind(R"({"accept_dns":false,)", 0), 0u) << sorted;
  EXPECT_TRUE(sorted.ends_with(R"("use_smoltcp":false})")) << sorted;

  // The compact writer keeps the private key while the pretty writer leaves it empty. Text from
  // the pretty form therefore cannot restore the key.
  AdvancedFlags keyed;
  keyed.local_private_key = "c2VjcmV0";
  EXPECT_NE(advanced_flags_serialize(keyed).find(R"("local_private_key":"c2VjcmV0")"), std::string::npos);
  std::string pretty = advanced_flags_write_pretty(keyed);
  EXPECT_EQ(pretty.rfind("{\n  \"latency_first\": false,\n  \"private_mode\": true,\n", 0), 0u) << pretty;
  EXPECT_TRUE(pretty.ends_with("  \"secure_mode_enabled\": false,\n  \"local_private_key\": \"\"\n}"))
      << pretty;
}

}  // namespace
}  // namespace qrb::ipc
