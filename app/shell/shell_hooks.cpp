/*
 * Carries the command layer's requests to the shell or to the system's tools. Events, log lines,
 * quitting and hiding go through the shell, held by reference, so it must outlive these hooks.
 * Elevation and opening return the outcome of the function they call as it is.
 */
#include "shell_hooks.hpp"

#include <filesystem>

#include "host_bridge.hpp"
#include "qrb/appcore/elevation.hpp"
#include "qrb/appcore/system_open.hpp"
#include "qrb/platform/own_program.hpp"
#include "shell.hpp"

namespace qrb::shell {

// True means the event was given to the bridge, not that the page received it.
bool QtShellHooks::emit(std::string_view event, const std::string& payload_json) {
  shell_.bridge().emit_event(std::string(event), payload_json);
  return true;
}

void QtShellHooks::log_line(std::string_view level, std::string_view message) {
  shell_.log().line(level, message);
}

std::optional<std::filesystem::path> QtShellHooks::log_file_path() { return shell_.log().path(); }

void QtShellHooks::request_quit() { shell_.request_quit(); }

// The shell queues this for the GUI thread, so the window may still be visible on return.
void QtShellHooks::hide_main_window() { shell_.hide_main_window(); }

Result<void, process::ProcessError> QtShellHooks::run_elevated(const std::vector<std::string>& args) {
  std::error_code ec;
  auto program = platform::own_program(ec);
  // Without its own path there is nothing to start, so this returns before a request is built.
  if (ec) return fail(process::ProcessError::elevation("current_exe: " + ec.message()));
  appcore::ElevationRequest req;
  req.program = program.string();
  req.args = args;
  req.env = appcore::elevation_environment();
  return appcore::run_elevated(req);
}

// A failure to start the exit is logged by the shell, and the caller is not told.
void QtShellHooks::delayed_exit() { shell_.delayed_exit(); }

Result<void, process::ProcessError> QtShellHooks::open_url(std::string_view url) {
  return appcore::open_url(url, appcore::start_watched_tool);
}

Result<void, process::ProcessError> QtShellHooks::open_folder(const std::filesystem::path& folder) {
  return appcore::open_folder(folder, appcore::start_watched_tool);
}

Result<std::string, process::ProcessError> QtShellHooks::open_service_endpoint(std::string_view kind,
                                                                               std::string_view host,
                                                                               std::uint16_t port,
                                                                               std::string_view username) {
  return appcore::open_service_endpoint(kind, host, port, username, appcore::start_watched_tool);
}

}  // namespace qrb::shell
