#pragma once
// Whether a TCP connection can be opened to each host and port, and how long it took. A
// connection is opened and closed at once; nothing is sent.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

#include "qrb/ipc/api_system_inputs.hpp"
#include "qrb/ipc/api_system_views.hpp"

namespace qrb::commands {

inline constexpr std::chrono::milliseconds kProbeTimeout{1500};
// Probes run at most this many at a time, so a long list cannot start a thread per entry.
inline constexpr std::size_t kProbeParallel = 16;

// One target: resolve, try the first address only, wait at most `timeout` for the connection.
// Anything that goes wrong is `ok` false with latency 0; so is a probe whose `cancel` is set
// while it waits (it then ends within about 50 ms).
ipc::ProbeResult probe_endpoint(ipc::ProbeTarget target, std::chrono::milliseconds timeout = kProbeTimeout,
                                const std::atomic<bool>* cancel = nullptr);

// Every target, in input order, one result each (also for repeated ids). Once `cancel` is set,
// the targets not probed yet stay `ok` false.
std::vector<ipc::ProbeResult> probe_endpoints(std::vector<ipc::ProbeTarget> targets,
                                              std::chrono::milliseconds timeout = kProbeTimeout,
                                              std::size_t parallel = kProbeParallel,
                                              const std::atomic<bool>* cancel = nullptr);

}  // namespace qrb::commands
