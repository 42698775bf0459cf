#pragma once
// What the commands need of the window shell: its window, exit path, log, event emit and the
// system tools it starts. The shell implements it; tests and the backend harness record calls.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/ipc/backend_event.hpp"
#include "qrb/platform/result.hpp"
#include "qrb/process/process_error.hpp"

namespace qrb::commands {

// The event emit is the backend's EventSink (`emit`, `notify_faults`): the collector's batches
// and the download progress reach the page through the same object. It may be called from any
// thread (progress arrives from a worker, batches from the collector's thread).
class ShellHooks : public ipc::EventSink {
 public:
  // One line of the application log ("INFO", "WARN", "ERROR").
  virtual void log_line(std::string_view level, std::string_view message) = 0;
  // The application log file recorded at start-up; none when logging could not be set up.
  virtual std::optional<std::filesystem::path> log_file_path() = 0;

  // Starts the exit thread (save the running set, stop every instance, exit 0); returns at once.
  virtual void request_quit() = 0;
  // Hides the main window if there is one, then refreshes the tray; failures are ignored.
  // Called without the backend lock held.
  virtual void hide_main_window() = 0;
  // Starts an elevated copy of the program with these arguments; does not wait for it.
  virtual Result<void, process::ProcessError> run_elevated(const std::vector<std::string>& args) = 0;
  // Starts a thread that waits 300 ms, sets the exit flag and exits with 0 (instances keep running).
  virtual void delayed_exit() = 0;

  // The system's browser, file manager and service clients; started, never waited for.
  virtual Result<void, process::ProcessError> open_url(std::string_view url) = 0;
  virtual Result<void, process::ProcessError> open_folder(const std::filesystem::path& folder) = 0;
  // Opens a saved service by its kind's wire name ("smb", "ssh", "rdp", "http", "https", ...)
  // and answers the confirmation text.
  virtual Result<std::string, process::ProcessError> open_service_endpoint(std::string_view kind,
                                                                           std::string_view host,
                                                                           std::uint16_t port,
                                                                           std::string_view username) = 0;
};

}  // namespace qrb::commands
