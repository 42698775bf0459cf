#include "qrb/kernel/transfer_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "qrb/platform/fs.hpp"

extern char** environ;

namespace qrb::kernel {

namespace {

std::string os_text(int err) { return platform::error_text({err, std::generic_category()}); }

// Closes a descriptor once, on every path out.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool make_pipe(Fd& r, Fd& w) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  r.fd = p[0];
  w.fd = p[1];
  return true;
}

// Writes the whole text; a child that quits without reading must not kill us with SIGPIPE.
void feed_stdin(Fd& w, std::string_view text) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  bool broken = false;
  while (!text.empty()) {
    ssize_t n = ::write(w.fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      broken = errno == EPIPE;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (broken) {
    const timespec zero{0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);  // drop the pending SIGPIPE
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  w.reset();
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Result<ToolRun, std::string> SystemTransferRunner::run(const ToolCommand& cmd,
                                                       std::chrono::milliseconds limit,
                                                       const ChunkSink& on_stderr) {
  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return fail(os_text(errno));
  const bool feeds = !cmd.stdin_text.empty();
  if (feeds && !make_pipe(in_r, in_w)) return fail(os_text(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feeds)
    posix_spawn_file_actions_adddup2(&actions, in_r.fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Its own process group, so a time-out ends everything it started as well.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (const auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, cmd.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(os_text(rc));
  in_r.reset();
  out_w.reset();
  err_w.reset();
  if (feeds) feed_stdin(in_w, cmd.stdin_text);

  ToolRun result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string read_error;
  char buf[4096];
  while (out_r.fd >= 0 || err_r.fd >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out_r.fd >= 0) fds[n++] = {out_r.fd, POLLIN, 0};
    if (err_r.fd >= 0) fds[n++] = {err_r.fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!result.timed_out && left.count() <= 0) {
      result.timed_out = true;
      ::kill(-pid, SIGKILL);
    }
    int wait_ms = result.timed_out ? 1000 : static_cast<int>(std::min<long long>(left.count(), 1000));
    int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      read_error = os_text(errno);
      ::kill(-pid, SIGKILL);
      break;
    }
    if (ready == 0) {
      // Killed, yet a descendant that left the group still holds the pipes: stop waiting.
      if (result.timed_out) break;
      continue;
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      const bool is_out = fds[k].fd == out_r.fd;
      if (got <= 0) {
        if (got < 0) read_error = os_text(errno);
        (is_out ? out_r : err_r).reset();
        continue;
      }
      std::string_view chunk(buf, static_cast<std::size_t>(got));
      if (is_out)
        result.out.append(chunk);
      else if (on_stderr)
        on_stderr(chunk);
      else
        result.err.append(chunk);
    }
    if (!read_error.empty()) {
      ::kill(-pid, SIGKILL);
      break;
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_text(errno));
  }
  if (!read_error.empty()) return fail(read_error);
  result.exit_code = exit_code_of(status);
  return result;
}

}  // namespace qrb::kernel
