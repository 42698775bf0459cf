#include "qrb/kernel/transfer_command.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qrb/kernel/proxy_discovery.hpp"
#include "transfer_fakes.hpp"

namespace qrb::kernel {
namespace {

using testing::env_of;
using testing::FakeAnswer;
using testing::FakeRunner;
using testing::FixedClock;

const std::vector<std::string> kFixedArgs = {"-S",
                                             "-L",
                                             "--fail",
                                             "--retry",
                                             "2",
                                             "--retry-delay",
                                             "1",
                                             "--connect-timeout",
                                             "20",
                                             "--max-time",
                                             "600",
                                             "--speed-limit",
                                             "1024",
                                             "--speed-time",
                                             "30",
                                             "-H",
                                             "User-Agent: Quorbel/1.0",
                                             "-H",
                                             "Accept: application/vnd.github+json"};

std::vector<std::string> with(std::vector<std::string> extra) {
  auto v = kFixedArgs;
  v.insert(v.end(), extra.begin(), extra.end());
  return v;
}

// A TCP listener on a loopback address; connections complete in the backlog without accept.
class Listener {
 public:
  explicit Listener(int family) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    }
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) == 0 && ::listen(fd_, 8) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0;
    if (ok_)
      port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                      : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

// A port on which nothing listens: bound and released at once.
std::uint16_t dead_port() {
  Listener l(AF_INET);
  return l.port();
}

// gsettings answers from a table of "schema key" → printed value; anything else is refused.
std::function<FakeAnswer(const ToolCommand&)> gsettings(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const ToolCommand& cmd) {
    if (cmd.program != "gsettings" || cmd.args.size() != 3) return FakeAnswer{.exit_code = 1};
    auto it = values.find(cmd.args[1] + " " + cmd.args[2]);
    if (it == values.end()) return FakeAnswer{.exit_code = 1, .err = "No such key"};
    return FakeAnswer{.out = it->second + "\n"};
  };
}

struct Fixture {
  FakeRunner runner;
  FixedClock clock{0};
  ToolCommand build(std::map<std::string, std::string> env) {
    TransferContext ctx{runner, clock, env_of(std::move(env))};
    return curl_command(ctx);
  }
};

TEST(CurlCommand, FixedOptionsAndHeadersWithNothingElse) {
  Fixture f;
  f.runner.answer = gsettings({{"org.gnome.system.proxy mode", "'none'"}});
  ToolCommand cmd = f.build({});
  EXPECT_EQ(cmd.program, "curl");
  EXPECT_EQ(cmd.args, kFixedArgs);
  EXPECT_EQ(cmd.stdin_text, "");
  // Switched off: the server settings are not read.
  ASSERT_EQ(f.runner.calls.size(), 1u);
  EXPECT_EQ(f.runner.calls[0].args, (std::vector<std::string>{"get", "org.gnome.system.proxy", "mode"}));
}

TEST(CurlCommand, TokenTravelsOnStdinOnlyWhenUsable) {
  struct Case {
    std::string token;
    std::string expected_stdin;  // empty: no token sent
  } cases[] = {
      {"  ghp_abc  ", "header = \"Authorization: Bearer ghp_abc\"\n"},
      {"\t  \n", ""},
      {"", ""},
      {"a\"b\\c", "header = \"Authorization: Bearer a\\\"b\\\\c\"\n"},
      // A line break would smuggle in a header of its own.
      {"tok\r\nX-Evil: 1", ""},
      {"\xff\xfe", ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    ToolCommand cmd = f.build({{"GITHUB_TOKEN", c.token}});
    SCOPED_TRACE(c.token);
    EXPECT_EQ(cmd.stdin_text, c.expected_stdin);
    EXPECT_EQ(cmd.args, c.expected_stdin.empty() ? kFixedArgs : with({"-K", "-"}));
    for (const auto& a : cmd.args) EXPECT_EQ(a.find("Bearer"), std::string::npos);
  }
}

TEST(CurlCommand, EnvironmentProxyIsTakenUntestedAndSkipsTheSystemProxy) {
  const std::string nobody = "http://127.0.0.1:" + std::to_string(dead_port());
  struct Case {
    std::map<std::string, std::string> env;
    std::string proxy;
  } cases[] = {
      {{{"HTTPS_PROXY", "   "}, {"http_proxy", " " + nobody + " "}}, nobody},
      {{{"HTTPS_PROXY", "a:1"}, {"https_proxy", "b:2"}, {"HTTP_PROXY", "c:3"}, {"http_proxy", "d:4"}}, "a:1"},
      {{{"https_proxy", "b:2"}, {"HTTP_PROXY", "c:3"}}, "b:2"},
      {{{"HTTP_PROXY", "c:3"}, {"http_proxy", "d:4"}}, "c:3"},
      {{{"HTTPS_PROXY", "\xff"}, {"http_proxy", "d:4"}}, "d:4"},
  };
  for (const auto& c : cases) {
    Fixture f;
    ToolCommand cmd = f.build(c.env);
    EXPECT_EQ(cmd.args, with({"-x", c.proxy}));
    EXPECT_TRUE(f.runner.calls.empty()) << "gsettings must not run";
  }
}

TEST(CurlCommand, TokenComesBeforeTheProxyWhichIsLast) {
  Fixture f;
  ToolCommand cmd = f.build({{"GITHUB_TOKEN", "t"}, {"HTTPS_PROXY", "http://p:1"}});
  EXPECT_EQ(cmd.args, with({"-K", "-", "-x", "http://p:1"}));
}

TEST(SystemProxy, UsedOnlyWhenSwitchedOnAndAnswering) {
  Listener live(AF_INET);
  ASSERT_TRUE(live.ok());
  const std::string port = std::to_string(live.port());
  const std::string dead = std::to_string(dead_port());
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    std::optional<std::string> proxy;
  } cases[] = {
      {"https server answering",
       {{"org.gnome.system.proxy mode", "'manual'"},
        {"org.gnome.system.proxy.https host", "'127.0.0.1'"},
        {"org.gnome.system.proxy.https port", port},
        {"org.gnome.system.proxy.http host", "'10.0.0.2'"},
        {"org.gnome.system.proxy.http port", "80"}},
       "http://127.0.0.1:" + port},
      {"only an http server",
       {{"org.gnome.system.proxy mode", "'manual'"},
        {"org.gnome.system.proxy.https host", "''"},
        {"org.gnome.system.proxy.http host", "'127.0.0.1'"},
        {"org.gnome.system.proxy.http port", port}},
       "http://127.0.0.1:" + port},
      {"a scheme of its own is kept",
       {{"org.gnome.system.proxy mode", "'manual'"},
        {"org.gnome.system.proxy.https host", "'https://127.0.0.1'"},
        {"org.gnome.system.proxy.https port", port}},
       "https://127.0.0.1:" + port},
      {"nothing listens",
       {{"org.gnome.system.proxy mode", "'manual'"},
        {"org.gnome.system.proxy.https host", "'127.0.0.1'"},
        {"org.gnome.system.proxy.https port", dead}},
       std::nullopt},
      {"automatic mode",
       {{"org.gnome.system.proxy mode", "'auto'"},
        {"org.gnome.system.proxy.https host", "'127.0.0.1'"},
        {"org.gnome.system.proxy.https port", port}},
       std::nullopt},
      {"no server", {{"org.gnome.system.proxy mode", "'manual'"}}, std::nullopt},
      {"no gsettings schema", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.runner.answer = gsettings(c.settings);
    ToolCommand cmd = f.build({});
    EXPECT_EQ(cmd.args, c.proxy ? with({"-x", *c.proxy}) : kFixedArgs);
  }
}

TEST(SystemProxy, BareIpv6HostIsBracketedAndTestedBare) {
  Listener live(AF_INET6);
  if (!live.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  Fixture f;
  const std::string port = std::to_string(live.port());
  f.runner.answer = gsettings({{"org.gnome.system.proxy mode", "'manual'"},
                               {"org.gnome.system.proxy.https host", "'::1'"},
                               {"org.gnome.system.proxy.https port", port}});
  EXPECT_EQ(f.build({}).args, with({"-x", "http://[::1]:" + port}));
}

TEST(SystemProxy, ProbeTargetOfAProxyUrl) {
  struct Case {
    const char* url;
    std::optional<ProxyTarget> target;
  } cases[] = {
      {"http://127.0.0.1:7890", ProxyTarget{"127.0.0.1", 7890}},
      {"http://https://proxy:8443//", ProxyTarget{"proxy", 8443}},
      {"http://[::1]:8080", ProxyTarget{"::1", 8080}},
      {"http://10.0.0.2/", std::nullopt},
      {"http://h: +81 ", ProxyTarget{"h", 81}},
      {"http://h:65536", std::nullopt},
      {"http://h:-1", std::nullopt},
      {"http://h:", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_probe_target(c.url), c.target) << c.url;
}

}  // namespace
}  // namespace qrb::kernel
