#include "qrb/process/kernel_launch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/no_follow.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::process {

namespace {

std::error_code os_error(int err) { return {err, std::generic_category()}; }

// Opens the kernel's log for appending in the folder opened from the home down: the log holds
// the network secret in clear, and an elevated kernel writes as root, so neither a linked
// folder nor a link, a pipe or a second name at the (predictable) file name may take it
// anywhere else.
Result<platform::UniqueFd, InstanceError> open_log(const LaunchSpec& spec) {
  const auto folder = spec.log_path.parent_path();
  std::error_code ec;
  std::filesystem::path where;
  const platform::UniqueFd dir = platform::open_dir_beneath(
      folder.empty() ? "." : folder, spec.log_beneath.empty() ? folder : spec.log_beneath, ec,
      platform::kPrivateDirMode, &where);
  if (!dir) {
    // A link or a file in the place of one of its folders in the home is named as the store
    // names it.
    if (!spec.log_beneath.empty() &&
        (ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::not_a_directory))
      return fail(InstanceError::store(config::place_error(where, ec)));
    return fail(InstanceError::io(where, ec));
  }
  const std::string name = spec.log_path.filename().string();
  // Appended, never truncated: two starts that pick the same name share one file.
  platform::UniqueFd out(::openat(dir.get(), name.c_str(),
                                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!out) return fail(InstanceError::log_file(spec.log_path, os_error(errno)));
  struct stat st {};
  struct stat folder_st {};
  if (::fstat(out.get(), &st) != 0 || ::fstat(dir.get(), &folder_st) != 0)
    return fail(InstanceError::log_file(spec.log_path, os_error(errno)));
  // A file another user put there would let that user read the secret.
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || (st.st_uid != ::geteuid() && st.st_uid != folder_st.st_uid))
    return fail(InstanceError::log_file(spec.log_path, os_error(S_ISREG(st.st_mode) ? EMLINK : EINVAL)));
  // The kernel writes to it as its standard output, which must block as files do.
  if (::fcntl(out.get(), F_SETFL, ::fcntl(out.get(), F_GETFL) & ~O_NONBLOCK) != 0)
    return fail(InstanceError::log_file(spec.log_path, os_error(errno)));
  return out;
}

// The program file and the working folder, opened from `spec.program_beneath` down: the kernel
// is run from what was checked here, whatever a folder on the way is swapped for later.
struct HeldStart {
  platform::UniqueFd program;
  platform::HeldDir folder;
};

Result<HeldStart, InstanceError> hold_start(const LaunchSpec& spec) {
  const auto spawn_error = [](const std::error_code& ec) {
    return InstanceError::spawn(platform::error_text(ec));
  };
  HeldStart held;
  const auto program_dir = spec.program.parent_path();
  auto entry = platform::HeldDir::open(program_dir.empty() ? "." : program_dir, spec.program_beneath);
  if (!entry) return fail(spawn_error(entry.error().ec));
  auto program = entry->open_file(spec.program.filename(), platform::FileAccess::Read);
  if (!program) return fail(spawn_error(program.error().ec));
  held.program = std::move(*program);
  if (!spec.working_dir.empty()) {
    auto folder = platform::HeldDir::open(spec.working_dir, spec.program_beneath);
    if (!folder) return fail(spawn_error(folder.error().ec));
    held.folder = std::move(*folder);
  }
  return held;
}

}  // namespace

Result<KernelProcess, InstanceError> spawn_kernel(Spawner& spawner, const LaunchSpec& spec,
                                                  std::uint16_t rpc_port) {
  QRB_ASSIGN(const platform::UniqueFd out, open_log(spec));
  const platform::UniqueFd err(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
  if (!err) return fail(InstanceError::log_file(spec.log_path, os_error(errno)));

  SpawnRequest req{spec.program, spec.args, spec.working_dir, out.get(), err.get(), spec.env_remove};
  HeldStart held;
  if (!spec.program_beneath.empty()) {
    QRB_ASSIGN(held, hold_start(spec));
    req.program_fd = held.program.get();
    req.working_dir_fd = held.folder ? held.folder.fd() : -1;
  }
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
