/*
 * Finds out whether a port is free by binding it on IPv4 and closing the socket again, so an
 * answer holds only for the moment of the test. A port counts as free when both TCP and UDP can
 * take it, and the search tries ports upwards until one passes.
 */
#include "qrb/platform/ports.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace qrb::platform {

bool can_bind(int type, std::uint32_t addr, std::uint16_t port) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (type == SOCK_STREAM) {
    // Lets a TCP port pass while old connections on it linger in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(addr);
  a.sin_port = htons(port);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (ok && type == SOCK_STREAM) ok = ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

bool port_is_free(std::uint16_t port) {
  // Port 0 asks the kernel to choose, so it needs no test.
  return port == 0 || (can_bind(SOCK_STREAM, INADDR_ANY, port) && can_bind(SOCK_DGRAM, INADDR_ANY, port));
}

std::optional<std::uint16_t> find_free_port(std::uint16_t first, std::uint16_t count) {
  // Past the top the remaining attempts test 65535 again: a port freed meanwhile is still found.
  for (std::uint32_t i = 0; i < count; ++i) {
    // Added in 32 bits: 65534 + 3 is capped at 65535, where 16 bits would wrap to 1.
    const auto p = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t(first) + i, 65535));
    if (port_is_free(p)) return p;
  }
  return std::nullopt;
}

}  // namespace qrb::platform
