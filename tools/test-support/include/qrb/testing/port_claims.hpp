#pragma once
// Test processes run side by side and every port book scans from the same first port, so a
// port that binds may still be taken by another test's kernel a moment later. This probe
// also claims each port it calls free with a lock file held until the process ends.
// The scan has only a few candidates, so at most kKernelSlots test processes book ports at a
// time: the rest wait for a slot (slow builds, sanitizers, would otherwise run out of ports).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "qrb/instance/port_book.hpp"

namespace qrb::instance::testing {

inline bool claim_lock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the claim lasts as long as this process
}

inline constexpr int kKernelSlots = 6;

// Waits (a few minutes at most) until this process holds one of the slots.
inline void hold_kernel_slot() {
  static const bool held = [] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < give_up) {
      for (int k = 0; k < kKernelSlots; ++k)
        if (claim_lock("/tmp/qrb-test-kernel-slot-" + std::to_string(k) + ".lock")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;  // go on without one; the scan may still find a port
  }();
  (void)held;
}

inline PortProbe claimed_port_probe() {
  PortProbe probe = PortProbe::system();
  auto bind_test = probe.rpc_free;
  probe.rpc_free = [bind_test](std::uint16_t p) {
    hold_kernel_slot();
    static std::set<std::uint16_t> mine;
    if (mine.contains(p)) return bind_test(p);
    if (!bind_test(p) || !claim_lock("/tmp/qrb-test-port-" + std::to_string(p) + ".lock")) return false;
    mine.insert(p);
    return true;
  };
  return probe;
}

}  // namespace qrb::instance::testing
