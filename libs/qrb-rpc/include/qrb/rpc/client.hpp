#pragma once
// Questions to a running kernel, each one run of its control tool with a hard deadline.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/platform/program_runner.hpp"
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

struct AnswerShape;
struct ShapedAnswer;

// Runs the tool and hands back its parsed JSON; replaceable so callers can be tested alone.
class CliRunner {
 public:
  virtual ~CliRunner() = default;
  virtual Result<Json, RpcError> run(const RpcContext& ctx, std::string_view word) = 0;
  // The same answer, of which only what `shape` names need be kept; a runner that has its
  // answers as trees hands them over whole.
  virtual Result<ShapedAnswer, RpcError> run_shaped(const RpcContext& ctx, std::string_view word,
                                                    const AnswerShape& shape);
};

// Far above any real answer: a longer one is refused rather than parsed.
inline constexpr std::size_t kCliOutputCap = platform::kDefaultCaptureCap;
// Peer and route lists longer than this are refused; no real mesh comes near it.
inline constexpr std::size_t kMaxListRows = 4096;

// The real runner: one run of the tool through the platform's program runner, which kills it
// (and its process group) at the deadline and keeps at most kCliOutputCap bytes per stream.
class ProcessCliRunner final : public CliRunner {
 public:
  ProcessCliRunner() : programs_(&system_) {}
  explicit ProcessCliRunner(platform::ProgramRunner& programs) : programs_(&programs) {}
  ProcessCliRunner(const ProcessCliRunner&) = delete;
  ProcessCliRunner& operator=(const ProcessCliRunner&) = delete;
  Result<Json, RpcError> run(const RpcContext& ctx, std::string_view word) override;
  Result<ShapedAnswer, RpcError> run_shaped(const RpcContext& ctx, std::string_view word,
                                            const AnswerShape& shape) override;

 private:
  Result<platform::ProgramRun, RpcError> launch(const RpcContext& ctx, std::string_view word);

  platform::SystemProgramRunner system_;
  platform::ProgramRunner* programs_;
};

// The outcome of a finished tool, turned into JSON or an error; split out for the tests.
// `out_truncated`: standard output went past kCliOutputCap.
Result<Json, RpcError> interpret_cli_output(int exit_code, std::string_view out_bytes,
                                            std::string_view err_bytes, bool out_truncated = false);
// The same outcome, the tree holding only what `shape` names (see read_shaped_answer); every
// failure is the one above.
Result<ShapedAnswer, RpcError> interpret_cli_output(int exit_code, std::string_view out_bytes,
                                                    std::string_view err_bytes, bool out_truncated,
                                                    const AnswerShape& shape);

Result<Json, RpcError> run_cli(const RpcContext& ctx, std::string_view word, CliRunner& runner);
Result<NodeInfo, RpcError> rpc_node(const RpcContext& ctx, CliRunner& runner);
Result<std::vector<PeerRow>, RpcError> rpc_peers(const RpcContext& ctx, CliRunner& runner);
Result<std::vector<RouteView>, RpcError> rpc_routes(const RpcContext& ctx, CliRunner& runner);
Result<StatsCounters, RpcError> rpc_stats(const RpcContext& ctx, CliRunner& runner);

}  // namespace qrb::rpc
