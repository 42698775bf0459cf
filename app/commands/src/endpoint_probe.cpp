/*
 * Checks whether TCP endpoints accept a connection and measures how long that takes, for one
 * target or for a batch with bounded parallelism. A probe turns its timeout into one deadline,
 * resolves the host, starts a non-blocking connect and polls until it settles, the deadline passes
 * or the cancel flag is set. The batch stores each outcome at its target's index, so results keep
 * the order of the targets.
 */
#include "qrb/commands/endpoint_probe.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "qrb/platform/background.hpp"

namespace qrb::commands {
namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices this long, so a cancelled probe ends soon after.
constexpr long long kCancelSliceMs = 50;

bool connect_first_address(const ipc::ProbeTarget& t, Clock::time_point deadline,
                           const std::atomic<bool>* cancel) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(t.port);
  if (::getaddrinfo(t.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return false;
  const addrinfo& a = *found;
  // Non-blocking, because a blocking connect would sit in the kernel where neither the deadline
  // nor the cancel flag could end it.
  int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
  bool ok = false;
  if (fd >= 0) {
    if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Leaving at zero or below also keeps a negative timeout away from poll, which would take
        // it as waiting forever.
        if (left <= 0 || (cancel && cancel->load())) break;
        pollfd p{fd, POLLOUT, 0};
        // With a cancel flag and 120 ms left the waits are 50, 50 and 20 ms; without one, a single
        // wait covers the whole rest.
        const int n =
            ::poll(&p, 1, static_cast<int>(cancel ? std::min<long long>(left, kCancelSliceMs) : left));
        // The end of a slice or a signal settles nothing, so go round again and work out the
        // remaining time afresh.
        if (n == 0 || (n < 0 && errno == EINTR)) continue;
        if (n == 1) {
          int err = 0;
          socklen_t len = sizeof err;
          // Writable means the connect has finished, not that it worked; SO_ERROR holds its
          // outcome, with 0 for success.
          ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        break;
      }
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

}  // namespace

ipc::ProbeResult probe_endpoint(ipc::ProbeTarget target, std::chrono::milliseconds timeout,
                                const std::atomic<bool>* cancel) {
  const auto start = Clock::now();
  const bool ok = connect_first_address(target, start + timeout, cancel);
  ipc::ProbeResult r{std::move(target.id), ok, 0};
  if (ok) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The clock started before name resolution, so that time is included. A failed probe keeps 0.
    r.latency_ms = static_cast<std::uint32_t>(ms);
  }
  return r;
}

std::vector<ipc::ProbeResult> probe_endpoints(std::vector<ipc::ProbeTarget> targets,
                                              std::chrono::milliseconds timeout, std::size_t parallel,
                                              const std::atomic<bool>* cancel) {
  const std::size_t n = targets.size();
  std::vector<ipc::ProbeResult> results(n);
  // Copy the ids before any probe runs: the probes move their targets away, and a skipped one must
  // still be identifiable.
  for (std::size_t i = 0; i < n; ++i) results[i].id = targets[i].id;  // ok false until probed
  // A probe that could not run (or was cancelled) stays `ok` false.
  platform::for_each_bounded(
      n, parallel,
      [&](std::size_t i) {
        if (cancel && cancel->load()) return;
        results[i] = probe_endpoint(std::move(targets[i]), timeout, cancel);
      },
      "连通性探测");
  return results;
}

}  // namespace qrb::commands
