#pragma once
// The threads that take the program down (the quit, the elevated restart's exit) with what they
// use: the resume they end first and the flags they set. The owner's end joins them before
// anything they use goes, so an event loop that ends for another reason while one runs (a
// logout, SIGTERM during a long resume start) frees nothing under it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qrb/ipc/backend_lifecycle.hpp"
#include "qrb/ipc/backend_state.hpp"

namespace qrb::appcore {

class ProgramExit {
 public:
  // `exit_app` asks the event loop to end with a code; the exit threads call it last.
  ProgramExit(std::shared_ptr<ipc::SharedBackend> backend, std::function<void(int)> exit_app);
  ~ProgramExit() { finish(); }
  ProgramExit(const ProgramExit&) = delete;
  ProgramExit& operator=(const ProgramExit&) = delete;

  // The resume of the last run (once): an exit ends it before its snapshot, finish() at the
  // latest.
  void set_resume(std::unique_ptr<ipc::ResumeHandle> resume);

  // The quit: every instance stopped, then the exit (ipc::stop_all_and_exit). A request while
  // one runs changes nothing, so the snapshot the first one saved stays the record of what ran.
  // Fails with the system's text when the thread cannot be made; a later request may try again.
  Result<void, std::string> quit();
  // The elevated restart's exit after `delay`: the kernels end with the program
  // (ipc::snapshot_and_exit). Once only, like the quit.
  Result<void, std::string> exit_leaving_kernels(std::chrono::milliseconds delay);

  // Waits for the exit threads, then ends the resume (a start under way finishes first). For
  // the owner's end, however the event loop ended; harmless when called again.
  void finish();

  // Set by an exit path: the main window may close.
  bool exit_flag() const { return exit_flag_.load(); }
  void clear_exit_flag() { exit_flag_.store(false); }
  // Set once the program goes: update fetches end at once.
  const std::atomic<bool>& leaving() const { return leaving_; }
  void set_leaving() { leaving_.store(true); }

 private:
  ipc::ExitHooks hooks();
  Result<void, std::string> run(std::atomic<bool>& once, std::function<void()> body);
  void stop_resume();

  std::shared_ptr<ipc::SharedBackend> backend_;
  std::function<void(int)> exit_app_;
  std::atomic<bool> exit_flag_{false};
  std::atomic<bool> leaving_{false};
  std::atomic<bool> quitting_{false};
  std::atomic<bool> restarting_{false};
  std::mutex mu_;
  std::unique_ptr<ipc::ResumeHandle> resume_;
  std::vector<std::thread> threads_;  // at most one quit and one elevated restart's exit
  bool finished_ = false;             // no exit thread starts after finish()
};

}  // namespace qrb::appcore
