#pragma once
// What the start, stop, supervision and poll steps take from their surroundings, so tests can
// hand in a clock that jumps, a fake control tool or a fixed answer to "are we elevated".
#include <cstdint>
#include <functional>
#include <memory>

#include "qrb/kernel/probe_runner.hpp"
#include "qrb/platform/clock.hpp"
#include "qrb/rpc/client.hpp"

namespace qrb::instance {

struct RuntimeDeps {
  // Monotonic time for deadlines and restart bookkeeping, and the sleeps of the waits.
  platform::Clock* clock = &platform::system_clock();
  // The control tool and the kernel probes as child processes, made here once so that every
  // holder (the backend's operations, a poll running without the lock) shares the same ones.
  std::shared_ptr<rpc::CliRunner> cli = std::make_shared<rpc::ProcessCliRunner>();
  std::shared_ptr<kernel::ProbeRunner> probes = std::make_shared<kernel::SpawnProbeRunner>();
  std::function<bool()> is_elevated;                // null: the process's own rights
  std::function<bool(std::uint16_t)> port_is_free;  // null: bind tests on 0.0.0.0

  bool elevated() const;
  bool port_free(std::uint16_t port) const;
};

// Runs a wait on a child program (a stop, the start check, a probe). The backend hands in one
// that releases its lock around the wait; a caller that holds no lock hands in `wait_here`.
using WaitOutside = std::function<void(const std::function<void()>&)>;
inline void wait_here(const std::function<void()>& wait) { wait(); }

// True for 0, and when both a TCP listener and a UDP socket can be bound on 0.0.0.0 at the port.
bool port_is_free(std::uint16_t port);

}  // namespace qrb::instance
