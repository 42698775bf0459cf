/*
 * Identifies processes through /proc and ends them, either by pid or through a ChildProcess. A pid
 * can be reused, so callers pair it with the start time read from /proc, and terminate_pid can
 * check that pair before it sends SIGKILL. For a child, stop_child sends SIGTERM first and leaves
 * the waiting, the kill and the second wait to wait_then_kill.
 */
#include "qrb/process/process_control.hpp"

#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "qrb/platform/fs.hpp"

namespace qrb::process {

namespace {

struct ProcStat {
  char state = '?';
  std::uint64_t start_ticks = 0;
};

// Empty when the process is gone or the line cannot be parsed, so callers cannot tell these two
// apart.
std::optional<ProcStat> read_proc_stat(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The command name may hold blanks and parentheses: the fields start after the last ')'.
  auto close = text.rfind(')');
  // In "42 (a) b) S 1" the last ')' is followed by one blank, so the state 'S' sits at close + 2.
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  ProcStat st;
  st.state = text[close + 2];
  // Fields after the name are numbered from 3 (state); the start time is field 22.
  std::size_t pos = close + 2;
  // Each round moves pos past one blank, so 19 rounds lead from field 3 to the first digit of
  // field 22.
  for (int field = 3; field < 22; ++field) {
    pos = text.find(' ', pos);
    if (pos == std::string::npos) return std::nullopt;
    ++pos;
  }
  auto end = text.find(' ', pos);
  if (end == std::string::npos) end = text.size();
  auto [p, ec] = std::from_chars(text.data() + pos, text.data() + end, st.start_ticks);
  if (ec != std::errc()) return std::nullopt;
  return st;
}

std::string os_text(int err) { return platform::error_text(std::error_code(err, std::generic_category())); }

}  // namespace

bool is_pid_alive(std::uint32_t pid) {
  if (pid == 0) return false;
  auto st = read_proc_stat(pid);
  // An ended child waiting to be reaped is no longer running.
  return st && st->state != 'Z' && st->state != 'X' && st->state != 'x';
}

std::optional<std::uint64_t> process_start_time(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  auto st = read_proc_stat(pid);
  if (!st) return std::nullopt;
  return st->start_ticks;
}

// The liveness test comes first because a zombie still has its stat entry, with a matching start
// time.
bool is_same_process(std::uint32_t pid, std::uint64_t start_ticks) {
  if (!is_pid_alive(pid)) return false;
  auto t = process_start_time(pid);
  return t && *t == start_ticks;
}

// Without start_ticks the pid is taken as it stands. The group is killed only if the process leads
// it and it is not the caller's own, which would end this program too.
Result<void, ProcessError> terminate_pid(std::uint32_t pid, std::optional<std::uint64_t> start_ticks) {
  if (pid == 0) return fail(ProcessError::job_object("terminate_pid: pid is 0"));
  auto id = static_cast<pid_t>(pid);
  if (start_ticks && !is_same_process(pid, *start_ticks))
    return fail(ProcessError::job_object("terminate_pid: pid " + std::to_string(pid) +
                                         " is no longer the recorded process"));
  // A kernel leads its own group: end what it started as well.
  if (::getpgid(id) == id && id != ::getpgrp() && ::killpg(id, SIGKILL) == 0) return {};
  // Also the fallback when killpg fails. A process that is already gone makes this a failure
  // (ESRCH), not a success.
  if (::kill(id, SIGKILL) != 0)
    return fail(ProcessError::job_object("kill(" + std::to_string(pid) + ") failed: " + os_text(errno)));
  return {};
}

bool is_elevated() {
  if (::geteuid() == 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 spreads the capability bits over two 32-bit words; CAP_NET_ADMIN is 12, so it is bit
  // 12 of word 0.
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
}

Result<void, InstanceError> wait_then_kill(const std::function<bool()>& has_ended,
                                           const std::function<void()>& kill, std::uint64_t timeout_ms,
                                           platform::Clock& clock) {
  constexpr std::int64_t kStepMs = 50;
  constexpr std::int64_t kAfterKillMs = 2000;
  auto wait_until = [&](std::int64_t deadline) {
    for (;;) {
      // Tested before the deadline, so a timeout of 0 still checks once and an exit during the
      // last sleep counts as ended.
      if (has_ended()) return true;
      if (clock.monotonic_ms() >= deadline) return false;
      clock.sleep_ms(kStepMs);
    }
  };
  // The cap, about 34 years, keeps the cast and the sum with the clock from overflowing.
  auto wait_ms = static_cast<std::int64_t>(std::min<std::uint64_t>(timeout_ms, std::uint64_t{1} << 40));
  if (wait_until(clock.monotonic_ms() + wait_ms)) return {};
  kill();
  // SIGKILL does not take effect at once, so the end is awaited again, for up to 2000 ms.
  if (wait_until(clock.monotonic_ms() + kAfterKillMs)) return {};
  return fail(InstanceError::stop_timeout(timeout_ms));
}

Result<void, InstanceError> stop_child(ChildProcess& child, std::uint64_t timeout_ms,
                                       platform::Clock& clock) {
  // A kernel ends at once when asked; the grace period and the kill remain for one that does not.
  child.terminate();
  // poll_exit also reaps the child and stores its exit code, so after success the code can be read
  // from child.
  return wait_then_kill([&] { return child.poll_exit().has_value(); }, [&] { child.kill(); }, timeout_ms,
                        clock);
}

}  // namespace qrb::process
