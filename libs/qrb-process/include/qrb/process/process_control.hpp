#pragma once
// Small process operations: is a pid alive (and still the process we recorded), end a pid,
// stop a child within a time limit, are we elevated.
#include <cstdint>
#include <functional>
#include <optional>

#include "qrb/platform/clock.hpp"
#include "qrb/platform/result.hpp"
#include "qrb/process/child_process.hpp"
#include "qrb/process/instance_error.hpp"
#include "qrb/process/process_error.hpp"

namespace qrb::process {

// False for 0, for a pid that does not exist and for one that has ended but is not yet reaped.
bool is_pid_alive(std::uint32_t pid);

// Start time of a live process in clock ticks since boot (field 22 of /proc/<pid>/stat).
std::optional<std::uint64_t> process_start_time(std::uint32_t pid);

// Alive and started at `start_ticks`: a recycled pid answers false.
bool is_same_process(std::uint32_t pid, std::uint64_t start_ticks);

// SIGKILL to the pid (to its whole group when it leads one). When `start_ticks` is given, a
// process that is not the recorded one is refused instead of killed. Does not wait.
Result<void, ProcessError> terminate_pid(std::uint32_t pid,
                                         std::optional<std::uint64_t> start_ticks = std::nullopt);

// Effective uid 0, or CAP_NET_ADMIN in the effective set (enough to create a TUN device).
bool is_elevated();

// Asks the child's group to end (SIGTERM), waits up to `timeout_ms` for the child to end
// (looking every 50 ms), then kills its group and waits up to 2000 ms more; still running →
// StopTimeout(timeout_ms).
Result<void, InstanceError> stop_child(ChildProcess& child, std::uint64_t timeout_ms,
                                       platform::Clock& clock = platform::system_clock());

// The same wait with the child reduced to two operations, so the loop can be tested alone.
Result<void, InstanceError> wait_then_kill(const std::function<bool()>& has_ended,
                                           const std::function<void()>& kill, std::uint64_t timeout_ms,
                                           platform::Clock& clock);

}  // namespace qrb::process
