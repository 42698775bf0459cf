/*
 * Runs a transfer tool through the platform's program runner and words its failures. A run that
 * cannot be carried out or is cancelled comes back as an error, while a timeout or a non-zero exit
 * code is still a ToolRun that the caller must inspect.
 */
#include "qrb/kernel/transfer_runner.hpp"

#include "qrb/platform/program_runner.hpp"

namespace qrb::kernel {

namespace {

// Release listings run to a few megabytes; far past that, the answer is not one we want.
constexpr std::size_t kMaxCapture = 64u << 20;

}  // namespace

std::string tool_failure_text(std::string_view tool, const ToolRun& run, std::chrono::milliseconds limit,
                              std::string_view detail) {
  std::string text(tool);
  // The limit is rounded up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 1 ms
  // shows as 1 instead of 0.
  if (run.timed_out)
    text += " 超时（" + std::to_string((limit.count() + 999) / 1000) + " 秒）";
  else
    text += " 退出码 " + std::to_string(run.exit_code);
  text += "：";
  text += detail;
  return text;
}

Result<ToolRun, std::string> SystemTransferRunner::run(const ToolCommand& cmd,
                                                       std::chrono::milliseconds limit,
                                                       const ChunkSink& on_stderr,
                                                       const OutputSink& on_stdout) {
  platform::ProgramSpec spec;
  spec.program = cmd.program;
  spec.search_path = true;
  spec.args = cmd.args;
  if (!cmd.stdin_text.empty()) spec.stdin_bytes = cmd.stdin_text;
  spec.limit = limit;
  spec.capture_cap = kMaxCapture;
  spec.on_stderr = on_stderr;
  spec.on_stdout = on_stdout;
  // Passed by address, so the runner can see the flag change while the program is running.
  spec.cancel = &cancelled_;
  auto run = platform::run_program(spec);
  if (!run) return fail(std::move(run.error().os_text));
  if (run->cancelled) return fail(std::string(kCancelledText));
  return ToolRun{run->exit_code, run->timed_out, std::move(run->out), std::move(run->err), run->stopped};
}

}  // namespace qrb::kernel
