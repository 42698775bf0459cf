#include "qrb/platform/ports.hpp"

#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

namespace qrb::platform {
namespace {

int claim(int type, std::uint16_t port) {
  int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return ::close(fd), -1;
  if (type == SOCK_STREAM) ::listen(fd, 1);
  return fd;
}

// Runs in a thread of its own network namespace, so the ports it claims are nobody else's.
template <class F>
void in_private_network(F f) {
  std::thread t([&] {
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
    f();
  });
  t.join();
}

TEST(Ports, FreeMeansBothTcpAndUdpBind) {
  in_private_network([] {
    EXPECT_TRUE(port_is_free(0));
    EXPECT_TRUE(port_is_free(11010));
    const int tcp = claim(SOCK_STREAM, 11010);
    EXPECT_FALSE(port_is_free(11010));
    const int udp = claim(SOCK_DGRAM, 11011);
    EXPECT_FALSE(port_is_free(11011));  // a UDP holder alone is enough
    EXPECT_EQ(find_free_port(11010, 40), std::optional<std::uint16_t>(11012));
    ::close(tcp);
    ::close(udp);
  });
}

// A fresh network namespace starts with its loopback down; connections need it up.
bool loopback_up() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  ::close(fd);
  return ok;
}

// A listener on 127.0.0.1 as the kernel makes its control port (address reuse on or off).
int listen_loopback(std::uint16_t port, bool reuse) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0)
    return ::close(fd), -1;
  return fd;
}

// One control-tool question whose answer the listener's side closes first, as the kernel does:
// that side's connection waits in TIME_WAIT on the port after the listener is gone.
void leave_time_wait(int listener, std::uint16_t port) {
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int served = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(served, 0);
  ::close(served);
  char c;
  (void)::read(client, &c, 1);  // the end of the answer: the listener's side has closed
  ::close(client);
  ::close(listener);
}

// The control port's check agrees with what a kernel can bind there after an earlier kernel:
// taken while one listens, free while only its closed connections wait in TIME_WAIT (both
// bind with address reuse), taken when the earlier one bound without it (its connections'
// TIME_WAIT then holds the port for every later bind).
TEST(Ports, TheControlPortsCheckAgreesWithTheKernelsBindAfterAnEarlierKernel) {
  struct Case {
    const char* what;
    bool earlier_reuse;
    bool earlier_gone;
    bool free;
  };
  const Case cases[] = {
      {"an earlier kernel still listening", true, false, false},
      {"an earlier kernel gone, its connections in TIME_WAIT", true, true, true},
      {"an earlier listener without address reuse gone, in TIME_WAIT", false, true, false},
  };
  in_private_network([&] {
    ASSERT_TRUE(loopback_up());
    std::uint16_t port = 15891;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const int earlier = listen_loopback(port, c.earlier_reuse);
      ASSERT_GE(earlier, 0);
      if (c.earlier_gone) leave_time_wait(earlier, port);
      EXPECT_EQ(can_bind(SOCK_STREAM, INADDR_LOOPBACK, port), c.free);
      const int kernel = listen_loopback(port, true);
      EXPECT_EQ(kernel >= 0, c.free);
      if (kernel >= 0) ::close(kernel);
      if (!c.earlier_gone) ::close(earlier);
      ++port;
    }
  });
}

TEST(Ports, FindStopsAtItsCountAndAtTheLastPort) {
  in_private_network([] {
    std::vector<int> held;
    for (std::uint16_t p = 11010; p < 11050; ++p) held.push_back(claim(SOCK_STREAM, p));
    EXPECT_EQ(find_free_port(11010, 40), std::nullopt);
    EXPECT_EQ(find_free_port(11010, 41), std::optional<std::uint16_t>(11050));
    for (int fd : held) ::close(fd);
    EXPECT_EQ(find_free_port(65535, 10), std::optional<std::uint16_t>(65535));
  });
}

}  // namespace
}  // namespace qrb::platform
