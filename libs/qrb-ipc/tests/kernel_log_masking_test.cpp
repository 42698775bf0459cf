// Kernel log text leaves the backend masked: the kernel logs its whole configuration, network
// secret and private key included, when it starts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "backend_fixture.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/ipc/backend_event.hpp"
#include "qrb/ipc/collector.hpp"
#include "qrb/ipc/dispatch.hpp"
#include "qrb/ipc/instance_ops.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;

// Both hold the phrase the start-failure hint looks for: from an unmasked tail the hint would
// name the word after it as the busy address.
constexpr std::string_view kSecretWord = "Hunter2Secret";
constexpr std::string_view kSecret = "failed to listen on Hunter2Secret";
constexpr std::string_view kKeyWord = "PkSecretKey0123456789abcdef=";
constexpr std::string_view kKey = "failed to listen on PkSecretKey0123456789abcdef=";

class KernelLogMasking : public testing::BackendTest {
 protected:
  void TearDown() override {
    ::unsetenv("QRB_STANDIN_LAST_WORDS");
    BackendTest::TearDown();
  }

  std::string create() {
    CreateInstanceInput in;
    in.name = "masked";
    in.secret = std::string(kSecret);
    in.kind = config::InstanceKind::Relay;
    config::ListenersSection l;
    l.tcp = l.udp = testing::listener_port();
    in.listeners = l;
    config::AdvancedFlags advanced;
    advanced.secure_mode_enabled = true;
    advanced.local_private_key = std::string(kKey);
    in.advanced = advanced;
    auto v = create_instance(*backend_, in);
    EXPECT_TRUE(v) << v.error();
    return v ? v->id : "";
  }

  // The answer as the page gets it.
  std::string call(std::string_view name, const std::string& id, std::optional<std::uint64_t> lines = {}) {
    auto args = config::JsonValue::object();
    args["instanceId"] = id;
    if (lines) args["lines"] = *lines;
    auto r = dispatch(*backend_, name, std::move(args));
    return r ? "ok " + config::dump_json(*r) : "err " + config::to_json_compact(r.error());
  }

  // Neither value anywhere, but for the key as the profile's own setting: instance views carry
  // their flags for the settings form to edit.
  static void expect_clean(std::string text) {
    EXPECT_EQ(text.find(kSecretWord), std::string::npos) << text;
    const std::string setting = R"("local_private_key":")" + std::string(kKey) + '"';
    for (auto at = text.find(setting); at != std::string::npos; at = text.find(setting, at))
      text.erase(at, setting.size());
    EXPECT_EQ(text.find(kKeyWord), std::string::npos) << text;
  }

  std::string newest_log(const std::string& id) const {
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(home_ / "instances" / id / "logs")) logs.push_back(e.path());
    EXPECT_FALSE(logs.empty());
    if (logs.empty()) return {};
    std::ifstream in(*std::max_element(logs.begin(), logs.end()));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(KernelLogMasking, LogAnswersAndStartFailureHintsCarryNeitherSecretNorKey) {
  const std::string id = create();
  ASSERT_FALSE(id.empty());
  std::vector<std::string> seen;

  seen.push_back(call("start_instance", id));
  ASSERT_EQ(seen.back().rfind("ok ", 0), 0u) << seen.back();
  seen.push_back(call("instance_log", id, 500));
  ASSERT_EQ(seen.back().rfind("ok ", 0), 0u) << seen.back();
  // The lines are kept, their values masked; the file keeps what the kernel wrote.
  auto log = instance_log(*backend_, id, 500);
  ASSERT_TRUE(log) << log.error();
  for (std::string_view masked : {R"(network_secret = "***")", R"(local_private_key = "***")"})
    EXPECT_NE(std::find(log->lines.begin(), log->lines.end(), masked), log->lines.end()) << masked;
  const std::string written = newest_log(id);
  EXPECT_NE(written.find(kSecret), std::string::npos);
  EXPECT_NE(written.find(kKey), std::string::npos);
  for (const auto& e : sample_instances(*backend_)) seen.push_back(to_json(e));
  seen.push_back(call("stop_instance", id));

  // A kernel that ends at once, naming the address it could not listen on.
  ::setenv("QRB_STANDIN_RUN", "exit=0:4", 1);
  ::setenv("QRB_STANDIN_LAST_WORDS", "listen-failure", 1);
  seen.push_back(call("start_instance", id));
  EXPECT_EQ(seen.back().rfind("err ", 0), 0u) << seen.back();
  EXPECT_NE(seen.back().find("监听地址 tcp://0.0.0.0:11010 已被占用，在实例设置里换一个端口（exit=4）"),
            std::string::npos)
      << seen.back();
  seen.push_back(call("instance_log", id));
  EXPECT_NE(newest_log(id).find(kSecret), std::string::npos);
  seen.push_back(call("restart_instance", id));
  EXPECT_EQ(seen.back().rfind("err ", 0), 0u) << seen.back();
  for (const auto& e : sample_instances(*backend_)) seen.push_back(to_json(e));
  for (const auto& e : event_texts()) seen.push_back(e);

  for (const auto& text : seen) expect_clean(text);
}

}  // namespace
}  // namespace qrb::ipc
