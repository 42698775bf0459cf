#include "qrb/kernel/probe_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "qrb/platform/fs.hpp"

extern char** environ;

namespace qrb::kernel {

namespace {

// A help text is a few kilobytes; a program that floods its output is read and discarded.
constexpr std::size_t kMaxCapture = 4u << 20;

std::string os_text(int err) { return platform::error_text(std::error_code(err, std::generic_category())); }

struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() { close_both(); }
  void close_read() {
    if (fds[0] >= 0) ::close(fds[0]);
    fds[0] = -1;
  }
  void close_write() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  void close_both() {
    close_read();
    close_write();
  }
};

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

}  // namespace

Result<ProbeOutput, ProbeRunError> SpawnProbeRunner::run(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args) {
  Pipe out, err;
  if (::pipe2(out.fds, O_CLOEXEC) != 0 || ::pipe2(err.fds, O_CLOEXEC) != 0)
    return fail(ProbeRunError{ProbeRunError::Kind::StartFailed, os_text(errno), 0});

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a timeout can kill whatever the program started too.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::vector<std::string> argv_store;
  argv_store.push_back(program.string());
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(ProbeRunError{ProbeRunError::Kind::StartFailed, os_text(rc), 0});
  out.close_write();
  err.close_write();

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit_;
  auto timed_out = [&] {
    kill_group(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(ProbeRunError{ProbeRunError::Kind::TimedOut, {}, static_cast<std::int64_t>(limit_.count())});
  };

  ProbeOutput result;
  Pipe* pipes[2] = {&out, &err};
  std::string* sinks[2] = {&result.out, &result.err};
  while (out.fds[0] >= 0 || err.fds[0] >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return timed_out();
    pollfd pfds[2];
    int n = 0;
    int index[2];
    for (int k = 0; k < 2; ++k) {
      if (pipes[k]->fds[0] < 0) continue;
      pfds[n] = {pipes[k]->fds[0], POLLIN, 0};
      index[n++] = k;
    }
    int ready = ::poll(pfds, static_cast<nfds_t>(n), static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return timed_out();
    for (int m = 0; m < n && ready > 0; ++m) {
      if (pfds[m].revents == 0) continue;
      char buf[8192];
      ssize_t got = ::read(pfds[m].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        pipes[index[m]]->close_read();
        continue;
      }
      std::string& sink = *sinks[index[m]];
      if (sink.size() < kMaxCapture) sink.append(buf, std::min(static_cast<std::size_t>(got), kMaxCapture - sink.size()));
    }
  }

  // Both outputs closed; the program may still be on its way out.
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.exit_code = exit_code_of(status);
      return result;
    }
    if (done < 0 && errno != EINTR) {
      result.exit_code = -1;
      return result;
    }
    if (Clock::now() >= deadline) return timed_out();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace qrb::kernel
