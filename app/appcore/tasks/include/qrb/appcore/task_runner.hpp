#pragma once
// Background work of the program: each job on a thread of its own, finished ones joined as new
// ones start, every one still running joined when the runner goes. A job that throws is logged
// (platform::run_caught) and its thread ends as if it had returned.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace qrb::appcore {

class TaskRunner {
 public:
  TaskRunner() = default;
  ~TaskRunner() { join_all(); }
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Runs `job` on a new thread. Throws std::system_error, and runs nothing, when the system
  // gives no thread. Thread-safe.
  void start(std::function<void()> job);

  // Waits for every job started so far. Thread-safe; jobs must not call it.
  void join_all();

  // Jobs started and not yet joined (finished ones included until the next start).
  std::size_t held() const;

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };
  mutable std::mutex mu_;
  std::list<Task> tasks_;
};

// Reaps a child nobody waits for, on a detached thread: the child may outlive this program (the
// elevated copy, a browser a tool handed over to), so the exit must not wait for it.
void reap_in_background(int pid);

}  // namespace qrb::appcore
