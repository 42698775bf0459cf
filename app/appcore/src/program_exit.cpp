#include "qrb/appcore/program_exit.hpp"

#include <system_error>

#include "qrb/platform/background.hpp"

namespace qrb::appcore {

ProgramExit::ProgramExit(std::shared_ptr<ipc::SharedBackend> backend, std::function<void(int)> exit_app)
    : backend_(std::move(backend)), exit_app_(std::move(exit_app)) {}

void ProgramExit::set_resume(std::unique_ptr<ipc::ResumeHandle> resume) {
  ipc::ResumeHandle* kept = nullptr;
  {
    std::lock_guard lk(mu_);
    if (resume_) return;  // one resume per run; the one in place may be being stopped
    resume_ = std::move(resume);
    kept = resume_.get();
  }
  // An exit that began before it was handed over found nothing to end: it ends here.
  if (kept && leaving_.load()) kept->stop();
}

void ProgramExit::stop_resume() {
  // Stopped while it stays in place: finish() frees it only after every exit thread is joined.
  ipc::ResumeHandle* resume = nullptr;
  {
    std::lock_guard lk(mu_);
    resume = resume_.get();
  }
  if (resume) resume->stop();
}

ipc::ExitHooks ProgramExit::hooks() {
  return {[this] { exit_flag_.store(true); }, [this](int code) { exit_app_(code); },
          [this] {
            leaving_.store(true);
            stop_resume();
          }};
}

Result<void, std::string> ProgramExit::run(std::atomic<bool>& once, std::function<void()> body) {
  if (once.exchange(true)) return {};
  std::lock_guard lk(mu_);
  if (finished_) return {};  // the owner is ending: what it ends with is done by then
  try {
    threads_.emplace_back([this, body = std::move(body)] {
      // Whatever throws on the way, the program still exits.
      if (!platform::run_caught("退出线程", body)) exit_app_(0);
    });
  } catch (const std::system_error& e) {
    // No exit thread runs, so nothing is being stopped: a later request must be able to exit.
    once.store(false);
    return fail(std::string(e.what()));
  }
  return {};
}

Result<void, std::string> ProgramExit::quit() {
  return run(quitting_, [this] { ipc::stop_all_and_exit(backend_.get(), hooks()); });
}

Result<void, std::string> ProgramExit::exit_leaving_kernels(std::chrono::milliseconds delay) {
  return run(restarting_, [this, delay] {
    std::this_thread::sleep_for(delay);
    // The kernels end with this copy; the snapshot lets the elevated successor start them again.
    ipc::snapshot_and_exit(backend_.get(), hooks());
  });
}

void ProgramExit::finish() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(mu_);
    finished_ = true;
    threads.swap(threads_);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
  std::unique_ptr<ipc::ResumeHandle> resume;
  {
    std::lock_guard lk(mu_);
    resume.swap(resume_);
  }
  resume.reset();
}

}  // namespace qrb::appcore
