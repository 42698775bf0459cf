// Kernel log text leaves the backend masked: the kernel logs its whole configuration, network
// secret and private key included, when it starts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "backend_fixture.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/instance/instance_start.hpp"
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

  std::string create(std::string secret = std::string(kSecret), std::string name = "masked") {
    CreateInstanceInput in;
    in.name = std::move(name);
    in.secret = std::move(secret);
    in.kind = config::InstanceKind::Relay;
    config::ListenersSection l;
    l.tcp = l.udp = testing::listener_port();
    in.listeners = l;
    config::AdvancedFlags advanced;
    advanced.secure_mode_enabled = true;
    in.advanced = advanced;
    auto v = create_instance(*backend_, in);
    EXPECT_TRUE(v) << v.error();
    if (!v) return "";
    // The key is no Base64, so no input takes it: it is stored as a profile written before
    // that rule would hold it.
    config::ConfigStore store(home_);
    auto c = store.load_instance(v->id);
    EXPECT_TRUE(c) << c.error();
    if (!c) return "";
    c->advanced.local_private_key = std::string(kKey);
    EXPECT_TRUE(store.save_instance(*c));
    return v->id;
  }

  // The answer as the page gets it.
  std::string call(std::string_view name, const std::string& id, std::optional<std::uint64_t> lines = {}) {
    auto args = config::JsonValue::object();
    args["instanceId"] = id;
    if (lines) args["lines"] = *lines;
    auto r = dispatch(*backend_, name, std::move(args));
    return r ? "ok " + config::dump_json(*r) : "err " + config::to_json_compact(r.error());
  }

  std::string call_with(std::string_view name, const std::string& args) {
    auto parsed = config::parse_json(args);
    EXPECT_TRUE(parsed) << args;
    if (!parsed) return {};
    auto r = dispatch(*backend_, name, std::move(*parsed));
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

// The pieces of a secret a leak would show: its runs between line breaks and control characters.
std::vector<std::string> secret_pieces(std::string_view secret) {
  std::vector<std::string> out(1);
  for (char c : secret) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      out.emplace_back();
    else
      out.back().push_back(c);
  }
  std::erase_if(out, [](const std::string& p) { return p.size() < 4; });
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST_F(KernelLogMasking, SecretsOfEveryKindInTheFormsTheKernelPrintsThem) {
  // The stand-in logs each as the kernel's TOML writer would (multi-line, literal, basic with
  // escapes) and in debug form.
  const std::string secrets[] = {
      "first line\nsecond \\ line\nthird",
      "quote\" back\\slash, brace} [regex].*",
      "tab\tbell\x07 carriage\r return",
      "it's 'single' 密钥 ключ",
  };
  int n = 0;
  for (const auto& secret : secrets) {
    const std::string id = create(secret, "kinds" + std::to_string(n++));
    ASSERT_FALSE(id.empty());
    const std::string started = call("start_instance", id);
    ASSERT_EQ(started.rfind("ok ", 0), 0u) << started;
    auto log = instance_log(*backend_, id, 500);
    ASSERT_TRUE(log) << log.error();
    const std::string text = joined(log->lines);
    for (const auto& piece : secret_pieces(secret))
      EXPECT_EQ(text.find(piece), std::string::npos) << piece << "\n" << text;
    EXPECT_NE(text.find("\nnetwork_secret = \"***\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("network_secret: Some(\"***\")"), std::string::npos) << text;
    // The kernel did print it, in a form of its own.
    EXPECT_EQ(newest_log(id).find("network_secret = '''\n") != std::string::npos,
              secret.starts_with("first"));
    call("stop_instance", id);
  }
}

TEST_F(KernelLogMasking, ASecretOf200000CharactersAnswersMaskedInLogAndStartHint) {
  // Stored before secrets had a bound: the instance still starts, and what it logs is masked.
  const std::string id = create("short one", "long");
  ASSERT_FALSE(id.empty());
  std::string big;
  for (int i = 0; big.size() < 200'000; ++i) big += "Zq\"\\ ,}'" + std::to_string(i) + (i % 50 ? " " : "\n");
  {
    auto s = backend_->lock();
    ASSERT_TRUE(instance::set_network_secret(*s->manager, id, big));
  }
  const std::string started = call("start_instance", id);
  ASSERT_EQ(started.rfind("ok ", 0), 0u) << started;
  // The file's last 256 KiB begin inside the value, which runs over many lines.
  auto log = instance_log(*backend_, id, 5000);
  ASSERT_TRUE(log) << log.error();
  EXPECT_TRUE(log->truncated);
  EXPECT_EQ(joined(log->lines).find("Zq"), std::string::npos);
  EXPECT_NE(std::find(log->lines.begin(), log->lines.end(), "***'''"), log->lines.end());
  EXPECT_EQ(call("instance_log", id, 5000).find("Zq"), std::string::npos);
  call("stop_instance", id);

  ::setenv("QRB_STANDIN_RUN", "exit=0:4", 1);
  ::setenv("QRB_STANDIN_LAST_WORDS", "listen-failure", 1);
  const std::string failed = call("start_instance", id);
  ::unsetenv("QRB_STANDIN_RUN");
  EXPECT_EQ(failed.rfind("err ", 0), 0u) << failed.substr(0, 300);
  EXPECT_EQ(failed.find("Zq"), std::string::npos);
}

TEST_F(KernelLogMasking, ASecretOverTheBoundIsAFieldErrorAndChangesNothing) {
  const std::string longest(1024, 's');
  const std::string id = create(longest, "bounded");
  ASSERT_FALSE(id.empty());
  const std::string over = longest + "\xC3\xA9";  // 1025 characters
  const std::string refused = R"(err {"code":"B1005","message":"网络密钥最长 1024 个字符",)"
                              R"("hint":"换一个短一些的密钥；同一网络里的每个节点都要用同一个密钥",)"
                              R"("detail":"network secret has 1025 characters"})";
  EXPECT_EQ(call_with("create_instance", R"({"input":{"name":"over","secret":")" + over + R"("}})"), refused);
  EXPECT_EQ(call_with("update_instance", R"({"instanceId":")" + id +
                                             R"(","patch":{"name":"renamed","secret":")" + over + R"("}})"),
            refused);
  auto s = backend_->lock();
  EXPECT_EQ(instance::read_network_secret(*s->manager, id).value(), longest);
  EXPECT_EQ(s->manager->load_instance_config(id)->name, "bounded");
  EXPECT_EQ(s->manager->load_instance_configs()->size(), 1u);
}

}  // namespace
}  // namespace qrb::ipc
