#pragma once
// Runs the system programs of a transfer (curl, bsdtar, gsettings): argv only, never a shell,
// with a time limit. An interface, so tests can check command lines and feed answers.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/platform/result.hpp"

namespace qrb::kernel {

struct ToolCommand {
  std::string program;  // looked up on PATH
  std::vector<std::string> args;
  // Given on standard input, which is then closed; secrets travel here, never in `args`.
  // Empty means standard input is /dev/null.
  std::string stdin_text;

  friend bool operator==(const ToolCommand&, const ToolCommand&) = default;
};

struct ToolRun {
  int exit_code = 0;  // 128 + signal number for a death by signal
  bool timed_out = false;
  std::string out;       // standard output, unless it was streamed
  std::string err;       // standard error, unless it was streamed
  bool stopped = false;  // killed because the output sink refused more
};

// Receives standard error as it comes, in chunks of up to 4096 bytes.
using ChunkSink = std::function<void(std::string_view chunk)>;
// Receives standard output the same way; answering false ends the program at once.
using OutputSink = std::function<bool(std::string_view chunk)>;

class TransferRunner {
 public:
  virtual ~TransferRunner() = default;
  // Runs `cmd` to its end. When `on_stderr` is given, standard error goes there instead of
  // into ToolRun::err, and `on_stdout` likewise takes standard output. A program past `limit`,
  // or one whose output sink refused more, is killed with its process group. The error is the
  // operating system's text for a failure to start, read or wait.
  virtual Result<ToolRun, std::string> run(const ToolCommand& cmd, std::chrono::milliseconds limit,
                                           const ChunkSink& on_stderr = {},
                                           const OutputSink& on_stdout = {}) = 0;
  // The program is going away: ends every run under way (its process group killed and reaped)
  // and refuses later ones; each answers kCancelledText.
  virtual void cancel() {}
  // Whether cancel() was called: long steps of a transfer that run no program (the unpacking)
  // ask between blocks.
  virtual bool cancelled() const { return false; }
};

inline constexpr std::string_view kCancelledText = "程序正在退出，已取消";

// Why a run that ended badly failed, for the user: "<tool> 退出码 N：<detail>", or for one killed
// at its time limit "<tool> 超时（N 秒）：<detail>" (its exit code is then only the kill's).
std::string tool_failure_text(std::string_view tool, const ToolRun& run, std::chrono::milliseconds limit,
                              std::string_view detail);

class SystemTransferRunner final : public TransferRunner {
 public:
  Result<ToolRun, std::string> run(const ToolCommand& cmd, std::chrono::milliseconds limit,
                                   const ChunkSink& on_stderr = {},
                                   const OutputSink& on_stdout = {}) override;
  void cancel() override { cancelled_.store(true); }
  bool cancelled() const override { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace qrb::kernel
