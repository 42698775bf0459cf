#include "shell_hooks.hpp"

#include <sys/wait.h>

#include <thread>

#include "host_bridge.hpp"
#include "qrb/platform/program_runner.hpp"
#include "shell.hpp"

namespace qrb::shell {

namespace {

// Starts a system tool with an argv (never a shell) and reaps it in the background.
Result<void, process::ProcessError> start_tool(const std::string& tool,
                                               const std::vector<std::string>& args) {
  auto child = platform::spawn_piped(tool, args, true, false);
  if (!child)
    return fail(
        process::ProcessError::open_service("无法启动 " + tool + "：errno " + std::to_string(child.error())));
  std::thread([c = *child] {
    ::close(c.out_fd);
    ::close(c.err_fd);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
  }).detach();
  return {};
}

}  // namespace

void QtShellHooks::emit(std::string_view event, std::string payload_json) {
  shell_.bridge().emit_event(std::string(event), payload_json);
}

void QtShellHooks::log_line(std::string_view level, std::string_view message) {
  shell_.log().line(level, message);
}

std::optional<std::filesystem::path> QtShellHooks::log_file_path() { return shell_.log().path(); }

void QtShellHooks::request_quit() { shell_.request_quit(); }

void QtShellHooks::hide_main_window() { shell_.hide_main_window(); }

Result<void, process::ProcessError> QtShellHooks::run_elevated(const std::vector<std::string>&) {
  return fail(process::ProcessError::unsupported("elevated restart"));
}

void QtShellHooks::delayed_exit() { shell_.delayed_exit(); }

Result<void, process::ProcessError> QtShellHooks::open_url(std::string_view url) {
  return start_tool("xdg-open", {std::string(url)});
}

Result<void, process::ProcessError> QtShellHooks::open_folder(const std::filesystem::path& folder) {
  return start_tool("xdg-open", {folder.string()});
}

Result<std::string, process::ProcessError> QtShellHooks::open_service_endpoint(std::string_view kind,
                                                                               std::string_view,
                                                                               std::uint16_t,
                                                                               std::string_view) {
  return fail(process::ProcessError::open_service("不认识的打开方式：" + std::string(kind)));
}

}  // namespace qrb::shell
