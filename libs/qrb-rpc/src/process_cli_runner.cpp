// The control tool as a child program: argv only, stdin from /dev/null, both outputs captured.
#include <chrono>

#include "qrb/rpc/client.hpp"
#include "qrb/rpc/decode.hpp"

namespace qrb::rpc {

// Failing to start and running out of time become errors here. A nonzero exit code does not: it
// travels on with both outputs for interpret_cli_output to judge.
Result<platform::ProgramRun, RpcError> ProcessCliRunner::launch(const RpcContext& ctx,
                                                                std::string_view word) {
  platform::ProgramSpec spec;
  spec.program = ctx.cli_path;
  spec.args = cli_arguments(ctx, word);
  spec.limit = std::chrono::milliseconds(ctx.timeout_ms);
  spec.capture_cap = kCliOutputCap;
  auto ran = programs_->run(spec);
  if (!ran) return fail(RpcError::spawn(ran.error().os_text));
  // A timed-out run still arrives as a successful result with a flag set, so without this test its
  // output would be read as an answer.
  if (ran->timed_out) return fail(RpcError::timeout(ctx.timeout_ms));
  return std::move(ran).value();
}

Result<Json, RpcError> ProcessCliRunner::run(const RpcContext& ctx, std::string_view word) {
  QRB_ASSIGN(platform::ProgramRun ran, launch(ctx, word));
  // The truncation flag goes along so that the interpreter knows when the output reached
  // kCliOutputCap.
  return interpret_cli_output(ran.exit_code, ran.out, ran.err, ran.out_truncated);
}

Result<ShapedAnswer, RpcError> ProcessCliRunner::run_shaped(const RpcContext& ctx, std::string_view word,
                                                            const AnswerShape& shape) {
  QRB_ASSIGN(platform::ProgramRun ran, launch(ctx, word));
  return interpret_cli_output(ran.exit_code, ran.out, ran.err, ran.out_truncated, shape);
}

}  // namespace qrb::rpc
