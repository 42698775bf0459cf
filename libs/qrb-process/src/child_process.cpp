#include "qrb/process/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <utility>

namespace qrb::process {

namespace {

std::uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 255;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      start_ticks_(other.start_ticks_),
      in_group_(other.in_group_),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)),
      keeper_(std::move(other.keeper_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, 0);
    start_ticks_ = other.start_ticks_;
    in_group_ = other.in_group_;
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
    keeper_ = std::move(other.keeper_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

std::optional<std::uint32_t> ChildProcess::poll_exit() {
  if (exit_code_ || pid_ <= 0) return exit_code_;
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == pid_ && (WIFEXITED(status) || WIFSIGNALED(status))) exit_code_ = exit_code_of(status);
  return exit_code_;
}

void ChildProcess::signal(int sig) {
  if (pid_ <= 0) return;
  // The group outlives its leader while any member runs, so its id is not reused before then.
  if (in_group_ && ::killpg(pid_, sig) == 0) return;
  if (!exit_code_) ::kill(pid_, sig);
}

void ChildProcess::terminate() { signal(SIGTERM); }

void ChildProcess::kill() { signal(SIGKILL); }

void ChildProcess::release() {
  if (pid_ <= 0) return;
  // A child outside its own group is left running, like a kernel outside its job.
  if (in_group_) {
    kill();
    // SIGKILL ends the child promptly; do not hang on one stuck in the kernel.
    for (int i = 0; i < 200 && !poll_exit(); ++i) {
      timespec ts{0, 10'000'000};
      ::nanosleep(&ts, nullptr);
    }
    // The group has been sent SIGKILL; past this point its id may be handed out again.
    if (keeper_) keeper_->forget(pid_);
  }
  keeper_.reset();
  pid_ = 0;
}

std::optional<std::uint32_t> has_exited(ChildProcess& child) { return child.poll_exit(); }

}  // namespace qrb::process
