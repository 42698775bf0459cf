#pragma once
// Building the backend at start-up (home, state, kernel-log pruning, resuming the instances of
// the last run) and taking it down at exit (snapshot, stopping every instance).
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "qrb/config/api_error.hpp"
#include "qrb/instance/instance_manager.hpp"
#include "qrb/instance/runtime_deps.hpp"
#include "qrb/ipc/backend_state.hpp"
#include "qrb/platform/background.hpp"

namespace qrb::ipc {

struct BackendOptions {
  instance::ManagerOptions manager;  // tests hand in their own secret key file
  instance::RuntimeDeps runtime;
  SystemTools system;  // autostart, firewall and transfers; tests replace them
  // Finds the kernel that ships beside the program; null: look beside the running program.
  std::function<std::optional<std::filesystem::path>()> find_bundled_kernel;
};

// The file in the home whose lock the backend holds for its whole run.
std::filesystem::path home_lock_path(const std::filesystem::path& home);

// What to do about a lock file of `home` that could not be taken for `ec`, a reason other than
// another holder: no right to the folder, a read-only disk, a full disk and a stale network file
// each named; anything else is something in the lock file's place.
std::string lock_trouble_hint(const std::error_code& ec, const std::filesystem::path& home);

// The state for `home`: the home's lock (refused while another backend holds it), what an
// interrupted run left swept away, its instance manager, and the shipped kernel imported into
// the store.
Result<std::unique_ptr<SharedBackend>, config::ApiError> open_backend_state(const std::filesystem::path& home,
                                                                            BackendOptions options);
// Opens the state, prunes the kernel logs and takes the last-running snapshot into the resume
// queue; it starts no kernel, so the window need not wait (see start_resume).
Result<std::unique_ptr<SharedBackend>, config::ApiError> backend_init(BackendOptions options = {});

void prune_logs(SharedBackend& backend, std::uint64_t log_retain_days);
// The snapshot holds the running instances and those still waiting in the resume queue.
Result<void, config::ApiError> save_last_running(SharedBackend& backend);
// Reads and deletes the snapshot (it is used at most once); with `resume`, its instances go to
// the resume queue.
void queue_last_running(SharedBackend& backend, bool resume);
// Starts the queued instances one after the other until the queue is empty or `stop` is set.
// Each stays queued until its start returned, so a snapshot taken meanwhile still names it. A
// user's start, stop, restart or removal takes an instance off the queue (instance_ops.hpp): the
// resume then leaves it to the user. The timeline's count is of the resume's own starts, and its
// failures are those of its own starts. A start that throws is logged and the next one follows.
void resume_queued(SharedBackend& backend, const std::atomic<bool>& stop);

// The thread "quorbel-resume" running resume_queued. stop() (also on release) lets the start
// under way finish, takes no further one and waits for the thread.
using ResumeHandle = platform::StopThread;

// Fails with the system's text when the thread cannot be made.
Result<std::unique_ptr<ResumeHandle>, std::string> start_resume(std::shared_ptr<SharedBackend> backend);

// The snapshot an exit leaves (save_last_running), written by the first exit path that gets
// here and never again: the stops that follow must not overwrite the record of what ran.
void take_exit_snapshot(SharedBackend& backend);

// What the exit path needs of the application shell.
struct ExitHooks {
  std::function<void()> set_exit_flag;  // lets the main window close
  std::function<void(int)> exit_app;    // asks the shell to end with this code
  // Ends the resume of the last run (ResumeHandle::stop) before the snapshot is taken.
  std::function<void()> stop_resume;
};

// The body of the exit thread: ends the resume, cancels the downloads and catalog fetches under
// way, takes the snapshot, stops every running instance, then exits with 0. Each step that
// throws is logged and the next one follows, so the program still exits. `backend` is null when
// the application state is not available.
void stop_all_and_exit(SharedBackend* backend, const ExitHooks& hooks);

// The same for an exit whose instances end with the program (the elevated restart, whose
// successor resumes them): resume ended, transfers cancelled, snapshot taken, exit with 0.
void snapshot_and_exit(SharedBackend* backend, const ExitHooks& hooks);

}  // namespace qrb::ipc
