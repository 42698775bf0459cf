/*
 * Tests how the external control tool is run and how its answer is judged. The CliTest cases write
 * small shell scripts, run them through the real ProcessCliRunner, and check the error or the
 * decoded JSON that comes back. The entry point cases use TableRunner instead, so no process
 * starts and the unwrapping and row bound are tested alone. Some scripts leave files beside
 * themselves, such as argv and pid, which the tests read after the run.
 */
#include "qrb/rpc/client.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "qrb/testing/temp_dir.hpp"

namespace qrb::rpc {
namespace {

namespace fs = std::filesystem;

// Each call to tool() overwrites the same script under root_, so a test uses one tool at a time.
class CliTest : public testkit::TempDir {
 protected:
  CliTest() : TempDir("qrb-cli-") {}

  // A stand-in control tool written as a shell script.
  RpcContext tool(const std::string& body) {
    fs::path p = root_ / "cli";
    // The temporary stream closes at the end of this statement. The script is then complete on
    // disk and no longer open for writing, which running it requires.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    // The last value is the deadline in milliseconds, which the timeout tests expect to see in the
    // error text.
    return RpcContext{p, "127.0.0.1", 15890, 800};
  }
};

TEST_F(CliTest, PassesExactlyTheFiveArguments) {
  // The script appends each argument on its own line, so a split, merged or extra argument would
  // show in the file. It prints an empty list so that rpc_peers succeeds.
  auto ctx = tool("for a in \"$@\"; do echo \"$a\" >> \"$(dirname \"$0\")/argv\"; done; echo '[]'");
  ProcessCliRunner runner;
  auto rows = rpc_peers(ctx, runner);
  ASSERT_TRUE(rows.has_value()) << rows.error().to_string();
  std::ifstream in(root_ / "argv");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "-o\njson\n-p\n127.0.0.1:15890\npeer\n");
}

TEST_F(CliTest, OutcomesOfAFinishedTool) {
  struct Case {
    const char* body;
    std::string text;
  };
  // Blank output with exit code 0 is a decode error. On failure the markers are matched in
  // standard error whatever their case, while "refused" on standard output changes nothing. A tool
  // killed by signal 9 is reported as 128 + 9 = 137.
  const Case cases[] = {
      {"printf '  \\n\\t'", "cannot decode easytier-cli json output: empty stdout (head: )"},
      {"echo 'Connection Refused by peer' >&2; exit 1", "rpc portal unreachable"},
      {"echo 'os error 10061' >&2; exit 1", "rpc portal unreachable"},
      {"echo '  bad argument ' >&2; exit 1", "easytier-cli exited with Some(1): bad argument"},
      {"echo refused; exit 3", "easytier-cli exited with Some(3): "},
      {"kill -9 $$", "easytier-cli exited with Some(137): "},
  };
  ProcessCliRunner runner;
  for (const auto& c : cases) {
    auto r = run_cli(tool(c.body), "node", runner);
    ASSERT_FALSE(r.has_value()) << c.body;
    EXPECT_EQ(r.error().to_string(), c.text) << c.body;
  }
  // A success ignores standard error entirely, markers included.
  auto ok = run_cli(tool("echo 'connection refused' >&2; echo '{\"a\":1}'"), "node", runner);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)["a"], 1);
}

// The input is a brace and 500 two-byte characters. The head keeps the brace and 159 of them,
// which is 160 characters but 319 bytes, so a limit counted in bytes would fail here.
TEST(CliOutput, DecodeHeadIsTheFirst160Characters) {
  std::string text = "{";
  for (int i = 0; i < 250; ++i) text += "\xC3\xA9\xC3\xA9";  // not JSON after the brace
  auto r = interpret_cli_output(0, text, "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, RpcError::Kind::Decode);
  std::string expected = "{";
  for (int i = 0; i < 159; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(r.error().head, expected);
  // A complete value followed by other text is refused, not cut short.
  EXPECT_FALSE(interpret_cli_output(0, "{} x", "").has_value());
  // Invalid bytes are replaced, not fatal: the text still parses as JSON.
  auto lossy = interpret_cli_output(0, "[\"a\xFF\"]", "");
  ASSERT_TRUE(lossy.has_value());
  EXPECT_EQ((*lossy)[0], "a\xEF\xBF\xBD");
}

TEST_F(CliTest, ToolPastTheDeadlineIsKilled) {
  // exec turns the shell into sleep under the same process id, so the recorded id is that of the
  // process that must die.
  auto ctx = tool("echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 30");
  ProcessCliRunner runner;
  const auto started = std::chrono::steady_clock::now();
  auto r = run_cli(ctx, "peer", runner);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, RpcError::Kind::Timeout);
  EXPECT_EQ(r.error().to_string(), "easytier-cli timed out after 800ms");
  EXPECT_TRUE(r.error().portal_unreachable());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
  pid_t pid = 0;
  std::ifstream(root_ / "pid") >> pid;
  // An id of 0 would make the kill below probe the test's own process group and succeed.
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped
}

TEST_F(CliTest, MissingToolIsASpawnFailure) {
  RpcContext ctx{root_ / "absent", "127.0.0.1", 1, 800};
  ProcessCliRunner runner;
  auto r = run_cli(ctx, "node", runner);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "failed to spawn easytier-cli: No such file or directory (os error 2)");
}

// Output past the cap, a tool that never stops writing, nesting past the reader's depth and a
// grandchild that keeps the pipe open all end within the deadline, holding at most the cap.
TEST_F(CliTest, RunawayToolsEndBoundedly) {
  struct Case {
    const char* body;
    RpcError::Kind kind;
    std::string text_start;
  };
  // The first case writes about 6 MB against a cap of 4194304 bytes. The seq case prints one
  // bracket per number, 300 levels deep. In the last two the shell exits at once but sleep still
  // holds standard output, so the reader sees no end of file; setsid also moves sleep into a
  // session of its own.
  const Case cases[] = {
      {"printf '['; yes '{},' | head -c 6000000; printf '{}]'", RpcError::Kind::Decode,
       "cannot decode easytier-cli json output: output larger than 4194304 bytes (head: [{},"},
      {"exec yes '{},'", RpcError::Kind::Timeout, "easytier-cli timed out after 800ms"},
      {"printf '%.0s[' $(seq 300)", RpcError::Kind::Decode,
       "cannot decode easytier-cli json output: recursion limit exceeded"},
      {"sleep 30 & echo '[]'", RpcError::Kind::Timeout, "easytier-cli timed out after 800ms"},
      {"setsid sleep 30 & echo $! > \"$(dirname \"$0\")/escaped\"; echo '[]'", RpcError::Kind::Timeout,
       "easytier-cli timed out after 800ms"},
  };
  ProcessCliRunner runner;
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto r = run_cli(tool(c.body), "peer", runner);
    // Well under the 30 s the hanging cases would take, with room for a sanitized build.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25)) << c.body;
    ASSERT_FALSE(r.has_value()) << c.body;
    EXPECT_EQ(r.error().kind, c.kind) << c.body << ": " << r.error().to_string();
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(r.error().to_string().rfind(c.text_start, 0), 0u) << r.error().to_string().substr(0, 200);
  }
  pid_t escaped = 0;
  std::ifstream(root_ / "escaped") >> escaped;
  if (escaped > 0) ::kill(escaped, SIGKILL);  // it left our reach on purpose
}

// A runner that answers from a table, for the entry points' own steps.
class TableRunner final : public CliRunner {
 public:
  std::map<std::string, Json> answers;
  // The context is ignored, and a word without an entry makes at() throw instead of passing
  // unnoticed.
  Result<Json, RpcError> run(const RpcContext&, std::string_view word) override {
    return answers.at(std::string(word));
  }
};

// A nested "node" object wins over members beside it, and without one the answer itself is read as
// the node. An empty object holds no list, so rpc_peers must fail.
TEST(EntryPoints, UnwrapTheirLists) {
  TableRunner t;
  t.answers["node"] = Json::parse(R"({"node":{"hostname":"inner"},"hostname":"outer"})");
  t.answers["route"] = Json::parse(R"({"route":[{"path_len":1}]})");
  t.answers["stats"] = Json::parse(R"({"stats":[{"name":"traffic_bytes_tx","value":4}]})");
  t.answers["peer"] = Json::parse(R"({})");
  RpcContext ctx;
  EXPECT_EQ(rpc_node(ctx, t)->hostname, "inner");
  EXPECT_EQ(rpc_routes(ctx, t)->size(), 1u);
  EXPECT_EQ(rpc_stats(ctx, t)->traffic_bytes_tx, 4u);
  EXPECT_FALSE(rpc_peers(ctx, t).has_value());
  t.answers["node"] = Json::parse(R"({"hostname":"outer"})");
  EXPECT_EQ(rpc_node(ctx, t)->hostname, "outer");
}

TEST(EntryPoints, ListsPastTheRowBoundAreRefused) {
  TableRunner t;
  RpcContext ctx;
  // Both sides of the bound are tried: 4096 rows pass and 4097 are refused whole, not truncated.
  // The routes reuse the same rows inside a wrapper, so both list shapes meet the bound.
  for (std::size_t n : {kMaxListRows, kMaxListRows + 1}) {
    t.answers["peer"] = Json::array();
    for (std::size_t i = 0; i < n; ++i) t.answers["peer"].push_back({{"id", std::to_string(i)}});
    t.answers["route"] = Json{{"routes", t.answers["peer"]}};
    auto peers = rpc_peers(ctx, t);
    auto routes = rpc_routes(ctx, t);
    if (n == kMaxListRows) {
      ASSERT_TRUE(peers.has_value());
      EXPECT_EQ(peers->size(), n);
      ASSERT_TRUE(routes.has_value());
      continue;
    }
    ASSERT_FALSE(peers.has_value());
    ASSERT_FALSE(routes.has_value());
    for (const auto* r : {&peers.error(), &routes.error()}) {
      EXPECT_EQ(r->kind, RpcError::Kind::Decode);
      EXPECT_EQ(r->to_string(),
                "cannot decode easytier-cli json output: list longer than 4096 entries (head: )");
    }
  }
}

}  // namespace
}  // namespace qrb::rpc
