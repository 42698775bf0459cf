#pragma once
// A shell that records every call instead of touching a window or starting a tool: the
// stand-in for the desktop shell in the tests and the backend harness.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qrb/commands/shell_hooks.hpp"

namespace qrb::commands {

class RecordingShell final : public ShellHooks {
 public:
  // One line per call, in call order: "emit <event> <payload>", "notify_faults <n>", "log <level> <message>",
  // "request_quit", "hide_main_window", "run_elevated <args…>", "delayed_exit",
  // "open_url <url>", "open_folder <path>", "open_service_endpoint <kind> <host> <port> <user>".
  std::vector<std::string> calls() const;
  // Calls recorded since the last take (the harness prints them after each answer).
  std::vector<std::string> take_calls();

  // Makes the named tool call ("run_elevated", "open_url", "open_folder",
  // "open_service_endpoint") fail with this error.
  void fail_with(const std::string& call, process::ProcessError error);
  void set_log_file(std::optional<std::filesystem::path> path);
  // Runs `quit` after recording each request_quit (the harness's real exit).
  void on_request_quit(std::function<void()> quit);

  bool emit(std::string_view event, const std::string& payload_json) override;
  void notify_faults(const std::vector<ipc::BackendEvent>& batch) override;
  void log_line(std::string_view level, std::string_view message) override;
  std::optional<std::filesystem::path> log_file_path() override;
  void request_quit() override;
  void hide_main_window() override;
  Result<void, process::ProcessError> run_elevated(const std::vector<std::string>& args) override;
  void delayed_exit() override;
  Result<void, process::ProcessError> open_url(std::string_view url) override;
  Result<void, process::ProcessError> open_folder(const std::filesystem::path& folder) override;
  Result<std::string, process::ProcessError> open_service_endpoint(std::string_view kind,
                                                                   std::string_view host, std::uint16_t port,
                                                                   std::string_view username) override;

 private:
  void record(std::string line);
  std::optional<process::ProcessError> failure(const std::string& call) const;

  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  std::size_t taken_ = 0;
  std::map<std::string, process::ProcessError> failures_;
  std::optional<std::filesystem::path> log_file_;
  std::function<void()> on_quit_;
};

}  // namespace qrb::commands
