#pragma once
// What the command layer asks of the running shell, carried out by the window, the bridge,
// the log and the system's own tools.
#include "qrb/commands/shell_hooks.hpp"

namespace qrb::shell {

class Shell;

class QtShellHooks final : public commands::ShellHooks {
 public:
  explicit QtShellHooks(Shell& shell) : shell_(shell) {}

  bool emit(std::string_view event, const std::string& payload_json) override;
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
  Shell& shell_;
};

}  // namespace qrb::shell
