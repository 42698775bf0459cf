#pragma once
// Test processes that share the machine's network (no namespace of their own) run side by
// side and every port book scans from the same first port, so a port that binds may still be
// taken by another test's kernel a moment later. There this probe also claims each port it
// calls free with a lock file held until the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <set>
#include <string>

#include "qrb/instance/port_book.hpp"
#include "qrb/testing/own_network.hpp"

namespace qrb::instance::testing {

inline bool claim_port(std::uint16_t port) {
  const std::string path = "/tmp/qrb-test-port-" + std::to_string(port) + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the claim lasts as long as this process
}

inline PortProbe claimed_port_probe() {
  PortProbe probe = PortProbe::system();
  if (qrb::testkit::has_own_network()) return probe;
  auto bind_test = probe.rpc_free;
  probe.rpc_free = [bind_test](std::uint16_t p) {
    static std::set<std::uint16_t> mine;
    if (mine.contains(p)) return bind_test(p);
    if (!bind_test(p) || !claim_port(p)) return false;
    mine.insert(p);
    return true;
  };
  return probe;
}

}  // namespace qrb::instance::testing
