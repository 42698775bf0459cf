#pragma once
// A started kernel and the process group it leads. Dropping it ends the whole group and
// reaps the child, the way closing a kill-on-close job ends its processes.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "qrb/process/group_keeper.hpp"

namespace qrb::process {

class ChildProcess {
 public:
  // `in_group`: the child leads its own process group (stop and drop then kill the group).
  ChildProcess(pid_t pid, std::uint64_t start_ticks, bool in_group,
               std::shared_ptr<GroupKeeper> keeper = nullptr)
      : pid_(pid), start_ticks_(start_ticks), in_group_(in_group), keeper_(std::move(keeper)) {}
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // Start time in clock ticks since boot, as /proc/<pid>/stat gives it.
  std::uint64_t start_ticks() const { return start_ticks_; }
  bool in_group() const { return in_group_; }

  // The exit code once the child has ended (a signal death counts as 128 + signal);
  // empty while it runs or when the query fails. Never blocks; the status is kept.
  std::optional<std::uint32_t> poll_exit();
  // SIGTERM to the group (or to the child alone when it has no group of its own): asks it to end.
  void terminate();
  // SIGKILL to the group (or to the child alone when it has no group of its own).
  void kill();

 private:
  void signal(int sig);
  void release();

  pid_t pid_ = 0;
  std::uint64_t start_ticks_ = 0;
  bool in_group_ = false;
  std::optional<std::uint32_t> exit_code_;
  std::shared_ptr<GroupKeeper> keeper_;
};

// The exit code of an ended child; see ChildProcess::poll_exit.
std::optional<std::uint32_t> has_exited(ChildProcess& child);

}  // namespace qrb::process
