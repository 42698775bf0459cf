#pragma once
// Stand-ins for what a transfer takes from its surroundings: a scripted program runner, a
// fixed clock and a fixed environment.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qrb/kernel/transfer_context.hpp"
#include "qrb/platform/clock.hpp"
#include "qrb/testing/clocks.hpp"

namespace qrb::kernel::testing {

struct FakeAnswer {
  int exit_code = 0;
  bool timed_out = false;  // killed at the time limit (the exit code is then the kill's)
  std::string out;
  std::string err;
  // Standard error in these pieces when the caller streams it (else `err` in one piece).
  std::vector<std::string> err_chunks;
  // Standard output in these pieces when the caller streams it (else `out` in one piece); the
  // pieces after one the sink refuses are not given, and the run ends killed.
  std::vector<std::string> out_chunks;
  std::size_t out_repeat = 1;  // the pieces are given this many times over
  std::optional<std::string> start_error;
  std::function<void()> effect;  // what the program does to the file system
};

class FakeRunner final : public TransferRunner {
 public:
  std::vector<ToolCommand> calls;
  std::function<FakeAnswer(const ToolCommand&)> answer = [](const ToolCommand&) { return FakeAnswer{}; };

  Result<ToolRun, std::string> run(const ToolCommand& cmd, std::chrono::milliseconds,
                                   const ChunkSink& on_stderr = {},
                                   const OutputSink& on_stdout = {}) override {
    calls.push_back(cmd);
    FakeAnswer a = answer(cmd);
    if (a.start_error) return fail(*a.start_error);
    if (a.effect) a.effect();
    ToolRun r;
    r.exit_code = a.exit_code;
    r.timed_out = a.timed_out;
    if (on_stdout) {
      if (a.out_chunks.empty() && !a.out.empty()) a.out_chunks.push_back(a.out);
      for (std::size_t i = 0; i < a.out_repeat * a.out_chunks.size() && !r.stopped; ++i) {
        if (on_stdout(a.out_chunks[i % a.out_chunks.size()])) continue;
        r.stopped = true;
        r.exit_code = 128 + 9;  // SIGKILL
      }
    } else {
      r.out = a.out;
    }
    if (on_stderr) {
      if (a.err_chunks.empty() && !a.err.empty()) a.err_chunks.push_back(a.err);
      for (const auto& c : a.err_chunks) on_stderr(c);
    } else {
      r.err = a.err;
    }
    return r;
  }

  void cancel() override { stop = true; }
  bool cancelled() const override { return stop; }
  bool stop = false;

  std::vector<ToolCommand> calls_of(std::string_view program) const {
    std::vector<ToolCommand> out;
    for (const auto& c : calls)
      if (c.program == program) out.push_back(c);
    return out;
  }
};

using FixedClock = qrb::testkit::ManualClock;

inline EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace qrb::kernel::testing
