#pragma once
// Starting a kernel from its LaunchSpec with its output in the log file, as the leader of a
// process group that ends with its record and with the program.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "qrb/platform/result.hpp"
#include "qrb/process/child_process.hpp"
#include "qrb/process/instance_error.hpp"
#include "qrb/process/launch_spec.hpp"
#include "qrb/process/spawner.hpp"

namespace qrb::process {

struct KernelProcess {
  ChildProcess child;
  // "process group not attached: …" when the kernel could not be tied to its group; it then
  // runs on its own and outlives this record.
  std::optional<std::string> job_error;
  std::filesystem::path log_path;
  std::uint16_t rpc_port = 0;

  bool job_attached() const { return !job_error.has_value(); }
};

Result<KernelProcess, InstanceError> spawn_kernel(Spawner& spawner, const LaunchSpec& spec,
                                                  std::uint16_t rpc_port);

}  // namespace qrb::process
