#include "qrb/process/group_keeper.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "descriptors.hpp"

namespace qrb::process {

namespace {

constexpr int kMaxGroups = 4096;

// Runs in a forked copy of a multi-threaded program: only async-signal-safe calls, no heap.
[[noreturn]] void keeper_main(int fd, int fd_limit) {
  // Whatever else it kept open (a pipe's write end, say) would keep a reader waiting for years.
  close_descriptors_from(0, fd, fd_limit);
  // Its own group, so a signal to the program's group (Ctrl-C) does not end it early.
  ::setpgid(0, 0);
  static pid_t groups[kMaxGroups];
  int count = 0;
  char sign = 0;
  long number = 0;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      if (c == '+' || c == '-') {
        sign = c;
        number = 0;
      } else if (c >= '0' && c <= '9') {
        number = number * 10 + (c - '0');
      } else if (c == '\n') {
        auto group = static_cast<pid_t>(number);
        if (sign == '+' && group > 1 && count < kMaxGroups) {
          groups[count++] = group;
        } else if (sign == '-') {
          for (int k = 0; k < count; ++k)
            if (groups[k] == group) {
              groups[k] = groups[--count];
              break;
            }
        }
        sign = 0;
        number = 0;
      }
    }
  }
  for (int k = 0; k < count; ++k) ::kill(-groups[k], SIGKILL);
  _exit(0);
}

}  // namespace

std::shared_ptr<GroupKeeper> GroupKeeper::start() {
  int fds[2];
  // A socket rather than a pipe: sending with MSG_NOSIGNAL cannot raise SIGPIPE if the keeper is gone.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return std::shared_ptr<GroupKeeper>(new GroupKeeper(-1, -1));
  const int fd_limit = descriptor_limit();
  pid_t pid = ::fork();
  if (pid == 0) keeper_main(fds[0], fd_limit);
  ::close(fds[0]);
  if (pid < 0) {
    ::close(fds[1]);
    return std::shared_ptr<GroupKeeper>(new GroupKeeper(-1, -1));
  }
  return std::shared_ptr<GroupKeeper>(new GroupKeeper(fds[1], pid));
}

GroupKeeper::~GroupKeeper() {
  // Closing the pipe tells the keeper to end what is still registered, then it exits.
  fd_.reset();
  if (keeper_ > 0) {
    while (::waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void GroupKeeper::watch(pid_t group) { send('+', group); }
void GroupKeeper::forget(pid_t group) { send('-', group); }

void GroupKeeper::send(char sign, pid_t group) {
  if (group <= 1) return;
  char line[32];
  int len = std::snprintf(line, sizeof line, "%c%d\n", sign, static_cast<int>(group));
  std::lock_guard lock(mu_);
  if (!fd_) return;
  // A failure only loses the keeper's safety net, never the kernel.
  for (;;) {
    ssize_t n = ::send(fd_.get(), line, static_cast<size_t>(len), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

}  // namespace qrb::process
