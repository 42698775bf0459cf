#pragma once
// The 63 command names and their exact, byte-wise match: the backend's commands and the ones
// the program itself answers (window, shell and tools).
#include <optional>
#include <string_view>

#include "qrb/ipc/command_names.hpp"

// X(Identifier, "wire_name") for each command the program answers beside the backend's.
#define QRB_PROGRAM_COMMANDS(X)                 \
  X(OpenDiagnosticsDir, "open_diagnostics_dir") \
  X(OpenService, "open_service")                \
  X(ServiceCopyText, "service_copy_text")       \
  X(ProbeEndpoints, "probe_endpoints")          \
  X(DispatchCmd, "dispatch_cmd")                \
  X(QuitApp, "quit_app")                        \
  X(QuitAndStopAll, "quit_and_stop_all")        \
  X(RestartElevated, "restart_elevated")        \
  X(HideMainWindow, "hide_main_window")         \
  X(UpdaterEnabled, "updater_enabled")          \
  X(OpenReleasesPage, "open_releases_page")     \
  X(OpenLogsDir, "open_logs_dir")

namespace qrb::commands {

enum class Command {
#define QRB_COMMAND_ENUM(id, name) id,
  QRB_BACKEND_COMMANDS(QRB_COMMAND_ENUM) QRB_PROGRAM_COMMANDS(QRB_COMMAND_ENUM)
#undef QRB_COMMAND_ENUM
};

std::optional<Command> find_command(std::string_view name);

}  // namespace qrb::commands
