#include "qrb/process/kernel_launch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "qrb/platform/fs.hpp"

namespace qrb::process {

namespace {

// Closes a descriptor when the launch returns, whatever the outcome.
struct FdGuard {
  int fd = -1;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<KernelProcess, InstanceError> spawn_kernel(Spawner& spawner, const LaunchSpec& spec,
                                                  std::uint16_t rpc_port) {
  auto folder = spec.log_path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(InstanceError::io(folder, ec));
  }
  // Appended, never truncated: two starts that pick the same name share one file.
  FdGuard out{::open(spec.log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)};
  if (out.fd < 0)
    return fail(InstanceError::log_file(spec.log_path, std::error_code(errno, std::generic_category())));
  FdGuard err{::fcntl(out.fd, F_DUPFD_CLOEXEC, 0)};
  if (err.fd < 0)
    return fail(InstanceError::log_file(spec.log_path, std::error_code(errno, std::generic_category())));

  SpawnRequest req{spec.program, spec.args, spec.working_dir, out.fd, err.fd, spec.env_remove};
  auto started = spawner.spawn(req);
  if (!started) return fail(InstanceError::spawn(std::move(started).error()));

  KernelProcess kp{ChildProcess(started->pid, started->start_ticks, !started->group_error, started->keeper),
                   std::nullopt, spec.log_path, rpc_port};
  if (started->group_error)
    kp.job_error =
        "process group not attached: " + ProcessError::job_object(*started->group_error).to_string();
  return kp;
}

}  // namespace qrb::process
