#pragma once
// The kernel's command line for one start. Optional flags are added only when the kernel's
// capability set names them, so one builder serves old and new kernels.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/instance_config.hpp"
#include "qrb/kernel/kernel_store.hpp"
#include "qrb/process/launch_spec.hpp"

namespace qrb::process {

struct KernelCommandInput {
  std::string instance_id;
  config::InstanceKind kind = config::InstanceKind::Tun;
  const kernel::InstalledKernel* kernel = nullptr;
  std::filesystem::path config_path;  // the instance's core.toml
  std::filesystem::path log_path;
  std::string hostname;  // instance_hostname of the profile
  std::uint16_t rpc_port = 0;
  std::string dev_name;  // the profile's TUN device name; empty: one made from the id
};

// Cannot fail. env_remove lists the ET_* variables of `environment` (default: our own).
LaunchSpec build_kernel_command(const KernelCommandInput& input);
LaunchSpec build_kernel_command(const KernelCommandInput& input, char* const* environment);

// "quorbel-" and the last eight ASCII letters and digits of the id, lower-cased.
std::string sanitize_dev_name(std::string_view instance_id);

// Names longer than two characters that begin with "ET_": the kernel reads those as settings.
std::vector<std::string> withheld_env_names(char* const* environment);

}  // namespace qrb::process
