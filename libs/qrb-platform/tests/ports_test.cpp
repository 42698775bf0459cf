#include "qrb/platform/ports.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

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
