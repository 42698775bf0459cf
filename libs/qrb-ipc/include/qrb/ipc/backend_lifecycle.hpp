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
#include <thread>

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

// The file in the home whose lock the backend holds for its whole run.
std::filesystem::path home_lock_path(const std::filesystem::path& home);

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
// Starts the queued instances one after the other, each taken off the queue once its start
// returned, until the queue is empty or `stop` is set. Failures go to the timeline.
void resume_queued(SharedBackend& backend, const std::atomic<bool>& stop);

// The thread "quorbel-resume" running resume_queued. stop() (also on release) lets the start
// under way finish, takes no further one and waits for the thread.
class ResumeHandle {
 public:
  ResumeHandle(std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
      : stop_(std::move(stop)), thread_(std::move(thread)) {}
  ResumeHandle(const ResumeHandle&) = delete;
  ResumeHandle& operator=(const ResumeHandle&) = delete;
  ~ResumeHandle() { stop(); }
  void stop();

 private:
  std::mutex mu_;  // stop() may be called from the exit thread and from the owner's end
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

// Fails with the system's text when the thread cannot be made.
Result<std::unique_ptr<ResumeHandle>, std::string> start_resume(std::shared_ptr<SharedBackend> backend);

// What the exit path needs of the application shell.
struct ExitHooks {
  std::function<void()> set_exit_flag;  // lets the main window close
  std::function<void(int)> exit_app;    // asks the shell to end with this code
  // Ends the resume of the last run (ResumeHandle::stop) before the snapshot is taken.
  std::function<void()> stop_resume;
};

// The body of the exit thread: snapshot, stop every running instance, then exit with 0.
// `backend` is null when the application state is not available.
void stop_all_and_exit(SharedBackend* backend, const ExitHooks& hooks);

}  // namespace qrb::ipc
