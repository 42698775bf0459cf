#include "qrb/process/spawner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <set>
#include <string_view>
#include <system_error>

#include "descriptors.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/unique_fd.hpp"
#include "qrb/process/process_control.hpp"

extern char** environ;

namespace qrb::process {

namespace {

// What the child reports through its close-on-exec pipe before exec; EOF means exec worked.
enum class Step : int { Group = 1, DeathSignal, Streams, WorkingDir, Exec };

struct Report {
  Step step;
  int err;
};

const char* step_name(Step s) {
  switch (s) {
    case Step::Group:
      return "setpgid";
    case Step::DeathSignal:
      return "prctl(PR_SET_PDEATHSIG)";
    case Step::Streams:
      return "dup2";
    case Step::WorkingDir:
      return "chdir";
    case Step::Exec:
      return "execve";
  }
  return "?";
}

std::string os_text(int err) { return platform::error_text(std::error_code(err, std::generic_category())); }

void report(int fd, Step step, int err) {
  Report r{step, err};
  // Best effort: only async-signal-safe calls between fork and exec.
  [[maybe_unused]] ssize_t n = ::write(fd, &r, sizeof r);
}

// What the child starts from when the caller opened the program and its folder: own copies of
// the caller's descriptors, close-on-exec and above the standard streams (which the child
// replaces), closed by the parent once the child has exec'd.
struct Opened {
  int program = -1;
  int folder = -1;
  bool script = false;  // the program file starts with "#!"
};

// Runs the open program file `fd`: execveat where the kernel has it (3.19), else fexecve (which
// goes through /proc/self/fd).
void exec_descriptor(int fd, char* const* argv, char* const* envp) {
#ifdef SYS_execveat
  ::syscall(SYS_execveat, fd, "", argv, envp, AT_EMPTY_PATH);
  if (errno != ENOSYS) return;
#endif
  ::fexecve(fd, argv, envp);
}

[[noreturn]] void child_main(const SpawnRequest& req, const char* program, char* const* argv,
                             char* const* envp, const Opened& opened, int null_fd, int report_fd,
                             pid_t parent, int fd_limit) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);

  if (::setpgid(0, 0) != 0) report(report_fd, Step::Group, errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report(report_fd, Step::DeathSignal, errno);
  // The parent may have died before the death signal was armed.
  if (::getppid() != parent) _exit(127);

  int out = req.stdout_fd >= 0 ? req.stdout_fd : null_fd;
  int err = req.stderr_fd >= 0 ? req.stderr_fd : null_fd;
  if (::dup2(null_fd, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
    report(report_fd, Step::Streams, errno);
    _exit(127);
  }
  // Descriptors that others opened without close-on-exec must not leak into the kernel; the
  // report pipe is close-on-exec and stays until the exec.
  const std::array<int, 3> keep{report_fd, opened.program, opened.folder};
  close_descriptors_from(3, keep, fd_limit);
  if (opened.folder >= 0) {
    if (::fchdir(opened.folder) != 0) {
      report(report_fd, Step::WorkingDir, errno);
      _exit(127);
    }
    ::close(opened.folder);
  } else if (!req.working_dir.empty() && ::chdir(req.working_dir.c_str()) != 0) {
    report(report_fd, Step::WorkingDir, errno);
    _exit(127);
  }
  if (opened.program >= 0) {
    // A script run from a close-on-exec descriptor would find it closed when its interpreter
    // opens /dev/fd/<n> (ENOENT): a script keeps it, open for reading only on its own file.
    if (opened.script && ::fcntl(opened.program, F_SETFD, 0) != 0) {
      report(report_fd, Step::Exec, errno);
      _exit(127);
    }
    exec_descriptor(opened.program, argv, envp);
  } else {
    ::execve(program, argv, envp);
  }
  report(report_fd, Step::Exec, errno);
  _exit(127);
}

Result<SpawnedChild, std::string> spawn_now(const SpawnRequest& req) {
  // Everything the child needs is built before fork: it may not allocate afterwards.
  std::string program = req.program.string();
  std::vector<std::string> arg_store;
  arg_store.reserve(req.args.size() + 1);
  arg_store.push_back(program);
  for (const auto& a : req.args) arg_store.push_back(a);
  std::vector<char*> argv;
  for (auto& a : arg_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::set<std::string_view> removed(req.env_remove.begin(), req.env_remove.end());
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (removed.count(entry.substr(0, eq))) continue;
    envp.push_back(*e);
  }
  envp.push_back(nullptr);

  // Own copies above the standard streams, which the child replaces before it uses them.
  Opened opened;
  platform::UniqueFd program_copy;
  platform::UniqueFd folder_copy;
  if (req.program_fd >= 0) {
    program_copy = platform::UniqueFd(::fcntl(req.program_fd, F_DUPFD_CLOEXEC, 3));
    if (!program_copy) return fail(os_text(errno));
    char head[2] = {};
    opened.script =
        ::pread(program_copy.get(), head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!';
    opened.program = program_copy.get();
  }
  if (req.working_dir_fd >= 0) {
    folder_copy = platform::UniqueFd(::fcntl(req.working_dir_fd, F_DUPFD_CLOEXEC, 3));
    if (!folder_copy) return fail(os_text(errno));
    opened.folder = folder_copy.get();
  }

  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return fail(os_text(errno));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(null_fd);
    return fail(os_text(e));
  }

  const int fd_limit = descriptor_limit();
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0)
    child_main(req, program.c_str(), argv.data(), envp.data(), opened, null_fd, pipe_fds[1], parent,
               fd_limit);
  int fork_err = errno;
  ::close(pipe_fds[1]);
  ::close(null_fd);
  program_copy.reset();
  folder_copy.reset();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return fail(os_text(fork_err));
  }

  SpawnedChild child;
  child.pid = pid;
  std::optional<std::string> failure;
  Report r{};
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], &r, sizeof r);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof r)) break;
    if (r.step == Step::Group || r.step == Step::DeathSignal) {
      child.group_error = std::string(step_name(r.step)) + " failed: " + os_text(r.err);
    } else {
      failure = os_text(r.err);
    }
  }
  ::close(pipe_fds[0]);
  if (failure) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(*failure);
  }
  child.start_ticks = process_start_time(static_cast<std::uint32_t>(pid)).value_or(0);
  return child;
}

}  // namespace

// The keeper is forked before the spawner thread exists, so it copies as little as it can.
Spawner::Spawner() : keeper_(GroupKeeper::start()), thread_([this] { run(); }) {}

Spawner::~Spawner() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void Spawner::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

Result<SpawnedChild, std::string> Spawner::on_spawner_thread(const std::function<SpawnResult()>& work) {
  std::promise<SpawnResult> done;
  auto answer = done.get_future();
  {
    std::lock_guard lock(mu_);
    if (stopping_) return fail(std::string("spawner thread is not running"));
    jobs_.push_back([&] {
      // An exception must not end the spawner thread (and with it the program): it is the
      // caller's failure like any other.
      try {
        done.set_value(work());
      } catch (const std::exception& e) {
        done.set_value(fail(std::string("spawner failed: ") + e.what()));
      } catch (...) {
        done.set_value(fail(std::string("spawner failed: unknown exception")));
      }
    });
  }
  cv_.notify_one();
  return answer.get();
}

Result<SpawnedChild, std::string> Spawner::spawn(const SpawnRequest& request) {
  return on_spawner_thread([&]() -> SpawnResult {
    auto child = spawn_now(request);
    if (child && !child->group_error) {
      keeper_->watch(child->pid);
      child->keeper = keeper_;
    }
    return child;
  });
}

}  // namespace qrb::process
