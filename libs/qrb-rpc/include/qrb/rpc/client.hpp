#pragma once
// Questions to a running kernel, each one run of its control tool with a hard deadline.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qrb/platform/clock.hpp"
#include "qrb/platform/result.hpp"
#include "qrb/rpc/records.hpp"
#include "qrb/rpc/rpc_error.hpp"

namespace qrb::rpc {

struct RpcContext {
  std::filesystem::path cli_path;
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::uint64_t timeout_ms = 800;
};

// The argv of one call: -o json -p <host>:<port> <word>.
std::vector<std::string> cli_arguments(const RpcContext& ctx, std::string_view word);

// Runs the tool and hands back its parsed JSON; replaceable so callers can be tested alone.
class CliRunner {
 public:
  virtual ~CliRunner() = default;
  virtual Result<Json, RpcError> run(const RpcContext& ctx, std::string_view word) = 0;
};

// Starts a reader thread; a failure comes back as the system's text instead of an exception.
using ThreadStarter = std::function<Result<std::thread, std::string>(std::function<void()>)>;
Result<std::thread, std::string> start_std_thread(std::function<void()> body);

// The real runner: a child process, two pipe readers, a poll every 10 ms up to the deadline.
class ProcessCliRunner final : public CliRunner {
 public:
  explicit ProcessCliRunner(platform::Clock& clock = platform::system_clock(),
                            ThreadStarter start_thread = start_std_thread)
      : clock_(clock), start_thread_(std::move(start_thread)) {}
  Result<Json, RpcError> run(const RpcContext& ctx, std::string_view word) override;

 private:
  platform::Clock& clock_;
  ThreadStarter start_thread_;
};

// The outcome of a finished tool, turned into JSON or an error; split out for the tests.
Result<Json, RpcError> interpret_cli_output(int exit_code, std::string_view out_bytes,
                                            std::string_view err_bytes);

Result<Json, RpcError> run_cli(const RpcContext& ctx, std::string_view word, CliRunner& runner);
Result<NodeInfo, RpcError> rpc_node(const RpcContext& ctx, CliRunner& runner);
Result<std::vector<PeerRow>, RpcError> rpc_peers(const RpcContext& ctx, CliRunner& runner);
Result<std::vector<RouteView>, RpcError> rpc_routes(const RpcContext& ctx, CliRunner& runner);
Result<StatsCounters, RpcError> rpc_stats(const RpcContext& ctx, CliRunner& runner);

}  // namespace qrb::rpc
