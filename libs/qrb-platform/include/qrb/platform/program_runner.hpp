#pragma once
// Runs one child program to its end: argv only (never a shell), stdin from given bytes or
// /dev/null, its own process group, a time limit after which the whole group is killed and
// reaped, and both outputs captured up to a byte cap.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/platform/result.hpp"

namespace qrb::platform {

inline constexpr std::size_t kDefaultCaptureCap = 4u << 20;
// Reads (and so stderr chunks handed to a stream callback) are at most this long.
inline constexpr std::size_t kProgramChunkSize = 4096;

struct ProgramSpec {
  std::filesystem::path program;
  std::vector<std::string> args;  // argv[1..]; argv[0] is `program`
  bool search_path = false;       // look a bare `program` up on PATH
  // Written to standard input, which is then closed; without it stdin is /dev/null.
  std::optional<std::string> stdin_bytes;
  std::chrono::milliseconds limit{5000};
  // Each output keeps at most this many bytes; the rest is read and dropped, so a flooding
  // program can neither block on a full pipe nor exhaust our memory.
  std::size_t capture_cap = kDefaultCaptureCap;
  // When set, standard error goes here as it arrives instead of into ProgramRun::err.
  std::function<void(std::string_view chunk)> on_stderr;
  // When set, standard output goes here as it arrives instead of into ProgramRun::out; answering
  // false ends the program at once (its group is killed and reaped) and the run is `stopped`.
  std::function<bool(std::string_view chunk)> on_stdout;
  // When set: once true, the program is not started, or its group is killed and reaped within
  // about 50 ms, and the run is `cancelled` (the program is going away).
  const std::atomic<bool>* cancel = nullptr;
};

struct ProgramRun {
  int exit_code = 0;       // 128 + the signal number for a death by signal
  bool timed_out = false;  // the group was killed at the limit
  std::string out;
  std::string err;
  bool out_truncated = false;
  bool err_truncated = false;
  bool stopped = false;    // the group was killed because on_stdout asked for it
  bool cancelled = false;  // not started, or the group killed, because `cancel` was set
};

struct ProgramError {
  enum class Kind { SpawnFailed, Io };
  Kind kind = Kind::SpawnFailed;
  std::filesystem::path program;
  int os_errno = 0;
  std::string os_text;  // the operating system's text, "... (os error N)"

  // "failed to start <program>: <os text>" / "failed to run <program>: <os text>".
  std::string to_string() const;
};

Result<ProgramRun, ProgramError> run_program(const ProgramSpec& spec);

// A started child whose standard output and error (and standard input, when asked for) are
// pipes; the descriptors are ours to read, write and close (close-on-exec on our side).
struct PipedChild {
  int pid = -1;
  int in_fd = -1;  // -1 when stdin is /dev/null
  int out_fd = -1;
  int err_fd = -1;
};

// Starts `program` with argv only, in its own process group, with a clean signal mask and
// SIGPIPE at its default. For callers that run the child their own way; the error is an errno.
Result<PipedChild, int> spawn_piped(const std::filesystem::path& program,
                                    const std::vector<std::string>& args, bool search_path, bool stdin_pipe);

// Starts `program` the same way with /dev/null for all three standard streams, for a child that
// may outlive us and whose output nobody reads (a closed pipe would kill it at its first write).
// Answers its pid; the caller reaps it. The error is an errno.
Result<int, int> spawn_silent(const std::filesystem::path& program, const std::vector<std::string>& args,
                              bool search_path);

// The same behind an interface, for code that wants a replaceable runner.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  virtual Result<ProgramRun, ProgramError> run(const ProgramSpec& spec) = 0;
};

class SystemProgramRunner final : public ProgramRunner {
 public:
  Result<ProgramRun, ProgramError> run(const ProgramSpec& spec) override { return run_program(spec); }
};

}  // namespace qrb::platform
