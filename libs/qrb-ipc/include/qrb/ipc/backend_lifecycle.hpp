#pragma once
// Building the backend at start-up (home, state, kernel-log pruning, resuming the instances of
// the last run) and taking it down at exit (snapshot, stopping every instance).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "qrb/config/api_error.hpp"
#include "qrb/instance/instance_manager.hpp"
#include "qrb/instance/runtime_deps.hpp"
#include "qrb/ipc/backend_state.hpp"

namespace qrb::ipc {

struct BackendOptions {
  instance::ManagerOptions manager;  // tests hand in their own secret key file
  instance::RuntimeDeps runtime;
  SystemTools system;  // autostart, firewall and transfers; tests replace them
  // Finds the kernel that ships beside the program; null: look beside the running program.
  std::function<std::optional<std::filesystem::path>()> find_bundled_kernel;
};

// The state for `home`: its instance manager, and the shipped kernel imported into the store.
Result<std::unique_ptr<SharedBackend>, config::ApiError> open_backend_state(const std::filesystem::path& home,
                                                                            BackendOptions options);
Result<std::unique_ptr<SharedBackend>, config::ApiError> backend_init(BackendOptions options = {});

void prune_logs(SharedBackend& backend, std::uint64_t log_retain_days);
Result<void, config::ApiError> save_last_running(SharedBackend& backend);
// Starts the instances of the last run's snapshot when `resume` (the setting, already read);
// the snapshot is used at most once either way.
void restore_last_running(SharedBackend& backend, bool resume);

// What the exit path needs of the application shell.
struct ExitHooks {
  std::function<void()> set_exit_flag;  // lets the main window close
  std::function<void(int)> exit_app;    // asks the shell to end with this code
};

// The body of the exit thread: snapshot, stop every running instance, then exit with 0.
// `backend` is null when the application state is not available.
void stop_all_and_exit(SharedBackend* backend, const ExitHooks& hooks);

}  // namespace qrb::ipc
