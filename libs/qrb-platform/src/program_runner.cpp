#include "qrb/platform/program_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "qrb/platform/fs.hpp"
#include "qrb/platform/unique_fd.hpp"

extern char** environ;

namespace qrb::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Once the outputs are closed, how often to look whether the program has ended.
constexpr int kExitPollMs = 5;
// How often a run that may be cancelled looks at its flag.
constexpr int kCancelPollMs = 50;

std::string os_text(int err) { return error_text(std::error_code(err, std::generic_category())); }

bool make_pipe(UniqueFd& r, UniqueFd& w) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  r.reset(p[0]);
  w.reset(p[1]);
  return true;
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The spawned program; leaving scope without having reaped it kills its group and reaps it, so
// no path out (an error, a throwing callback) leaves a runaway group or a zombie behind.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (reaped_) return;
    kill_group();
    (void)reap();
  }

  void kill_group() {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);  // in case it moved itself to another group
  }

  // The wait status once it has ended, nullopt while it runs; an error is an errno.
  Result<std::optional<int>, int> try_reap() {
    int status = 0;
    for (;;) {
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        reaped_ = true;
        return std::optional<int>(status);
      }
      if (done == 0) return std::optional<int>();
      if (errno != EINTR) {
        reaped_ = true;  // nothing left to wait for
        return fail(errno);
      }
    }
  }

  Result<int, int> reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        reaped_ = true;
        return fail(errno);
      }
    }
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// While stdin is fed, SIGPIPE is held back in this thread, so a program that quits without
// reading turns into EPIPE rather than killing us; the signal that write raised is dropped.
class SigpipeHold {
 public:
  SigpipeHold() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;
  ~SigpipeHold() {
    if (raised_) {
      const timespec zero{0, 0};
      sigtimedwait(&set_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void note_raised() { raised_ = true; }

 private:
  sigset_t set_{};
  sigset_t old_{};
  bool raised_ = false;
};

void keep(std::string& sink, bool& truncated, std::string_view chunk, std::size_t cap) {
  const std::size_t room = cap > sink.size() ? cap - sink.size() : 0;
  if (chunk.size() > room) truncated = true;
  sink.append(chunk.substr(0, room));
}

// argv only, in its own process group, so killing it ends everything it started as well; a clean
// signal state, whatever this process blocks or ignores. Answers posix_spawn's error number.
int spawn_in_own_group(const std::filesystem::path& program, const std::vector<std::string>& args,
                       bool search_path, const posix_spawn_file_actions_t& actions, pid_t& pid) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const int rc = search_path ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                             : ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace

std::string ProgramError::to_string() const {
  return std::string(kind == Kind::SpawnFailed ? "failed to start " : "failed to run ") + program.string() +
         ": " + os_text;
}

Result<PipedChild, int> spawn_piped(const std::filesystem::path& program,
                                    const std::vector<std::string>& args, bool search_path, bool stdin_pipe) {
  UniqueFd in_r, in_w, out_r, out_w, err_r, err_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return fail(errno);
  if (stdin_pipe && !make_pipe(in_r, in_w)) return fail(errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_pipe)
    posix_spawn_file_actions_adddup2(&actions, in_r.get(), 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
  pid_t pid = -1;
  const int rc = spawn_in_own_group(program, args, search_path, actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(rc);
  // Handed over: the caller closes these now.
  return PipedChild{pid, in_w.release(), out_r.release(), err_r.release()};
}

Result<int, int> spawn_silent(const std::filesystem::path& program, const std::vector<std::string>& args,
                              bool search_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = spawn_in_own_group(program, args, search_path, actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(rc);
  return static_cast<int>(pid);
}

Result<ProgramRun, ProgramError> run_program(const ProgramSpec& spec) {
  auto error = [&](ProgramError::Kind kind, int err) {
    return ProgramError{kind, spec.program, err, os_text(err)};
  };
  constexpr auto kSpawn = ProgramError::Kind::SpawnFailed;
  constexpr auto kIo = ProgramError::Kind::Io;

  if (spec.cancel && spec.cancel->load()) {
    ProgramRun cancelled;
    cancelled.cancelled = true;
    return cancelled;
  }
  const bool feeds = spec.stdin_bytes.has_value();
  auto started = spawn_piped(spec.program, spec.args, spec.search_path, feeds);
  if (!started) return fail(error(kSpawn, started.error()));
  Child child(started->pid);
  UniqueFd in_w(started->in_fd), out_r(started->out_fd), err_r(started->err_fd);

  std::optional<SigpipeHold> sigpipe;
  std::string_view pending;
  if (feeds) {
    sigpipe.emplace();
    pending = *spec.stdin_bytes;
    // Fed between reads, never blocking, so a program that neither reads nor ends still
    // meets the time limit and one that writes while we feed cannot deadlock us.
    ::fcntl(in_w.get(), F_SETFL, ::fcntl(in_w.get(), F_GETFL) | O_NONBLOCK);
    if (pending.empty()) in_w.reset();
  }

  ProgramRun result;
  const auto deadline = SteadyClock::now() + spec.limit;
  char buf[kProgramChunkSize];
  for (;;) {
    const bool reading = out_r.valid() || err_r.valid();
    if (!reading) {
      auto done = child.try_reap();
      if (!done) return fail(error(kIo, done.error()));
      if (*done) {
        result.exit_code = exit_code_of(**done);
        return result;
      }
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) {
      child.kill_group();
      auto status = child.reap();
      result.timed_out = true;
      result.exit_code = status ? exit_code_of(*status) : 128 + SIGKILL;
      return result;
    }

    pollfd fds[3];
    UniqueFd* owners[3];
    nfds_t n = 0;
    for (UniqueFd* fd : {&in_w, &out_r, &err_r}) {
      if (!fd->valid()) continue;
      fds[n] = {fd->get(), static_cast<short>(fd == &in_w ? POLLOUT : POLLIN), 0};
      owners[n++] = fd;
    }
    int wait_ms = reading ? static_cast<int>(std::min<long long>(left, 1000)) : kExitPollMs;
    if (spec.cancel) {
      if (spec.cancel->load()) {
        child.kill_group();
        auto status = child.reap();
        result.cancelled = true;
        result.exit_code = status ? exit_code_of(*status) : 128 + SIGKILL;
        return result;
      }
      wait_ms = std::min(wait_ms, kCancelPollMs);
    }
    const int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(error(kIo, errno));
    }
    for (nfds_t k = 0; k < n && ready > 0; ++k) {
      if (fds[k].revents == 0) continue;
      UniqueFd& fd = *owners[k];
      if (&fd == &in_w) {
        const ssize_t put = ::write(fd.get(), pending.data(), pending.size());
        if (put < 0) {
          if (errno == EINTR || errno == EAGAIN) continue;
          if (errno != EPIPE) return fail(error(kIo, errno));
          sigpipe->note_raised();  // it stopped reading; what it got is what it wanted
          pending = {};
        } else {
          pending.remove_prefix(static_cast<std::size_t>(put));
        }
        if (pending.empty()) fd.reset();
        continue;
      }
      const ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return fail(error(kIo, errno));
      }
      if (got == 0) {
        fd.reset();
        continue;
      }
      const std::string_view chunk(buf, static_cast<std::size_t>(got));
      if (&fd == &out_r && spec.on_stdout) {
        if (!spec.on_stdout(chunk)) {
          child.kill_group();
          auto status = child.reap();
          result.stopped = true;
          result.exit_code = status ? exit_code_of(*status) : 128 + SIGKILL;
          return result;
        }
      } else if (&fd == &out_r)
        keep(result.out, result.out_truncated, chunk, spec.capture_cap);
      else if (spec.on_stderr)
        spec.on_stderr(chunk);
      else
        keep(result.err, result.err_truncated, chunk, spec.capture_cap);
    }
  }
}

}  // namespace qrb::platform
