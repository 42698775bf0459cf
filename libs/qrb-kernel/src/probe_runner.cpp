#include "qrb/kernel/probe_runner.hpp"

#include "qrb/platform/program_runner.hpp"

namespace qrb::kernel {

namespace {

// A help text is a few kilobytes; a program that floods its output is read and discarded.
constexpr std::size_t kMaxCapture = 4u << 20;

}  // namespace

Result<ProbeOutput, ProbeRunError> SpawnProbeRunner::run(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args) {
  platform::ProgramSpec spec;
  spec.program = program;  // the exact file, never a PATH look-up
  spec.args = args;
  spec.limit = limit_;
  spec.capture_cap = kMaxCapture;
  auto run = platform::run_program(spec);
  if (!run) return fail(ProbeRunError{ProbeRunError::Kind::StartFailed, std::move(run.error().os_text), 0});
  if (run->timed_out)
    return fail(ProbeRunError{ProbeRunError::Kind::TimedOut, {}, static_cast<std::int64_t>(limit_.count())});
  return ProbeOutput{run->exit_code, std::move(run->out), std::move(run->err)};
}

}  // namespace qrb::kernel
