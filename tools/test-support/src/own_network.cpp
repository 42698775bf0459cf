// Compiled into every test program: enters a fresh network namespace before main, while the
// process still has one thread. Without rights to do so, tests share the machine's network.
#include "qrb/testing/own_network.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool bring_loopback_up() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  ::close(fd);
  return ok;
}

bool enter_own_network() {
  // A test that must see the machine's own network can ask for it.
  if (std::getenv("QRB_TEST_SHARED_NETWORK") != nullptr) return false;
  if (::geteuid() != 0) return false;
  if (::unshare(CLONE_NEWNET) != 0) return false;
  return bring_loopback_up();
}

const bool g_own_network = enter_own_network();

}  // namespace

namespace qrb::testkit {

bool has_own_network() { return g_own_network; }

}  // namespace qrb::testkit
