#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>

#include "qrb/config/config_store.hpp"
#include "qrb/config/store_error.hpp"
#include "qrb/platform/random.hpp"

namespace qrb::config {
namespace {

TEST(StoreErrorTest, TextForms) {
  EXPECT_EQ(StoreError::io("/a/b", "denied").to_string(), "io error at /a/b: denied");
  EXPECT_EQ(StoreError::toml_parse("/a/x.toml", "bad").to_string(), "toml parse error at /a/x.toml: bad");
  EXPECT_EQ(StoreError::toml_serialize("w").to_string(), "toml serialize error: w");
  EXPECT_EQ(StoreError::json("j").to_string(), "json error: j");
  EXPECT_EQ(StoreError::schema_version(2, 1).to_string(), "schema_version 2 is not supported (expected 1)");
  EXPECT_EQ(StoreError::invalid_field("server.name", "must not be empty").to_string(),
            "invalid field `server.name`: must not be empty");
  EXPECT_EQ(StoreError::instance_not_found("abc").to_string(), "instance `abc` not found");
  EXPECT_EQ(StoreError::secret_unresolved("dpapi:x", "gone").to_string(),
            "secret `dpapi:x` cannot be resolved: gone");
  EXPECT_EQ(StoreError::home_not_found().to_string(),
            "home directory not found (USERPROFILE / HOME both unset)");
  EXPECT_EQ(StoreError::message("as is {}").to_string(), "as is {}");
  EXPECT_EQ(StoreError::io(std::string("/p/\xff"), "e").to_string(), "io error at /p/\xEF\xBF\xBD: e");
}

class HomeEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : kVars) {
      const char* v = getenv(n);
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    for (auto& [n, v] : saved_) v ? setenv(n, v->c_str(), 1) : unsetenv(n);
  }
  static void set(const char* override_v, const char* profile_v, const char* home_v) {
    auto put = [](const char* n, const char* v) { v ? setenv(n, v, 1) : unsetenv(n); };
    put("QUORBEL_HOME_OVERRIDE", override_v);
    put("USERPROFILE", profile_v);
    put("HOME", home_v);
  }
  static constexpr const char* kVars[] = {"QUORBEL_HOME_OVERRIDE", "USERPROFILE", "HOME"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(HomeEnv, ResolvesFirstSetNonEmptyVariable) {
  struct Case {
    const char *override_v, *profile_v, *home_v;
    const char* expected;
  };
  const Case cases[] = {
      {"/data", "/users/a", "/home/a", "/data/.quorbel"},
      {"", "/users/a", "/home/a", "/users/a/.quorbel"},
      {nullptr, "", "/home/a", "/home/a/.quorbel"},
      {" ", "/users/a", nullptr, " /.quorbel"},
  };
  for (const auto& c : cases) {
    set(c.override_v, c.profile_v, c.home_v);
    auto home = resolve_home_dir();
    ASSERT_TRUE(home) << c.expected;
    EXPECT_EQ(home->string(), c.expected);
  }
  set("", "", nullptr);
  auto none = resolve_home_dir();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "home directory not found (USERPROFILE / HOME both unset)");
}

TEST(PathTest, SafePathComponents) {
  const std::string uuid = "0190f0a2-7b1c-7e3d-8a4b-1c2d3e4f5a6b";
  for (std::string ok : {std::string("a"), uuid, std::string(64, '_'), std::string("A-z_9")})
    EXPECT_TRUE(is_safe_path_component(ok)) << ok;
  for (std::string bad : {std::string(""), std::string(65, 'a'), std::string("a.b"), std::string(".."),
                          std::string("a b"), std::string("a/b"), std::string("a\\b"), std::string("é")}) {
    auto r = is_safe_path_component(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().to_string(), "invalid field `id`: `" + bad + "` is not a safe path component");
  }
}

TEST(PathTest, LayoutBuilders) {
  ConfigStore s("/h/.quorbel");
  EXPECT_EQ(s.instance_file("i1"), "/h/.quorbel/instances/i1/instance.qrb.toml");
  EXPECT_EQ(s.instance_logs_dir("i1"), "/h/.quorbel/instances/i1/logs");
  EXPECT_EQ(s.core_file("i1"), "/h/.quorbel/instances/i1/core.toml");
  EXPECT_EQ(s.kernel_dir("2.4.5").value(), "/h/.quorbel/kernels/2.4.5");
  EXPECT_EQ(s.ports_file(), "/h/.quorbel/runtime/ports.json");
}

TEST(TimestampTest, CivilFromDays) {
  struct Case {
    std::int64_t secs;
    const char* text;
  };
  const Case cases[] = {
      {-5, "1970-01-01T00:00:00Z"},
      {0, "1970-01-01T00:00:00Z"},
      {951868799, "2000-02-29T23:59:59Z"},
      {1735689599, "2024-12-31T23:59:59Z"},
      {4107542400, "2100-03-01T00:00:00Z"},
      {4107542399, "2100-02-28T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_timestamp_at(c.secs), c.text) << c.secs;
  EXPECT_TRUE(std::regex_match(utc_timestamp(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

TEST(UuidTest, Version7CanonicalTextAndTimeOrder) {
  auto a = platform::uuid_v7_bytes(0x0190f0a27b1cULL);
  std::string text = platform::uuid_text(a);
  EXPECT_TRUE(std::regex_match(text, std::regex("0190f0a2-7b1c-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << text;
  std::string id = platform::new_uuid_v7();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_TRUE(is_safe_path_component(id));
  EXPECT_LT(platform::uuid_text(platform::uuid_v7_bytes(1000)),
            platform::uuid_text(platform::uuid_v7_bytes(1001)));
}

}  // namespace
}  // namespace qrb::config
