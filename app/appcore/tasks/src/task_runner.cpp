/*
 * Runs jobs on threads of their own, held in a list under one mutex: start joins the threads whose
 * flag is set, join_all waits for the rest.
 */
#include "qrb/appcore/task_runner.hpp"

#include <sys/wait.h>

#include "qrb/platform/background.hpp"

namespace qrb::appcore {

void TaskRunner::start(std::function<void()> job) {
  std::lock_guard lk(mu_);
  std::erase_if(tasks_, [](Task& t) {
    if (!t.done->load()) return false;
    t.thread.join();
    return true;
  });
  // The entry first, so a thread never exists without the entry that joins it.
  auto& task = tasks_.emplace_back();
  try {
    task.thread = std::thread([job = std::move(job), done = task.done] {
      platform::run_caught("后台任务", job);
      done->store(true);
    });
  } catch (...) {
    tasks_.pop_back();
    throw;
  }
}

void TaskRunner::join_all() {
  // Taken out under the lock but joined without it, so a job still running blocks neither held nor
  // a new start.
  std::list<Task> running;
  {
    std::lock_guard lk(mu_);
    running.swap(tasks_);
  }
  for (auto& t : running) t.thread.join();
}

std::size_t TaskRunner::held() const {
  std::lock_guard lk(mu_);
  return tasks_.size();
}

void reap_in_background(int pid) {
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace qrb::appcore
