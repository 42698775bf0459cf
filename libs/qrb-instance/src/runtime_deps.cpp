#include "qrb/instance/runtime_deps.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qrb/process/process_control.hpp"

namespace qrb::instance {
namespace {

bool binds(int type, std::uint16_t port) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (ok && type == SOCK_STREAM) ok = ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool port_is_free(std::uint16_t port) {
  return port == 0 || (binds(SOCK_STREAM, port) && binds(SOCK_DGRAM, port));
}

rpc::CliRunner& RuntimeDeps::cli_runner() {
  if (!cli) cli = std::make_shared<rpc::ProcessCliRunner>();
  return *cli;
}

kernel::ProbeRunner& RuntimeDeps::probe_runner() {
  if (!probes) probes = std::make_shared<kernel::SpawnProbeRunner>();
  return *probes;
}

bool RuntimeDeps::elevated() const { return is_elevated ? is_elevated() : process::is_elevated(); }

bool RuntimeDeps::port_free(std::uint16_t port) const {
  return port_is_free ? port_is_free(port) : instance::port_is_free(port);
}

}  // namespace qrb::instance
