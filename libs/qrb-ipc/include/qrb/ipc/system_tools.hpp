#pragma once
// The system changes the settings and access-rule operations make, replaceable so that tests
// never touch the machine's own autostart entry or firewall.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "qrb/kernel/transfer_runner.hpp"
#include "qrb/platform/firewall.hpp"
#include "qrb/platform/result.hpp"
#include "qrb/process/process_error.hpp"

namespace qrb::ipc {

struct SystemTools {
  // null: the XDG autostart entry of the running program.
  std::function<Result<void, process::ProcessError>(bool on)> set_autostart;
  // null: `nft -f -` on this machine's tables.
  std::function<Result<std::uint64_t, process::ProcessError>(const std::vector<platform::FirewallRule>&)>
      apply_firewall;
  // curl (kernel download and catalog) and bsdtar (diagnostics package) as child programs, made
  // once with the tools.
  std::shared_ptr<kernel::TransferRunner> transfers = std::make_shared<kernel::SystemTransferRunner>();

  Result<void, process::ProcessError> autostart(bool on) const;
  Result<std::uint64_t, process::ProcessError> firewall(
      const std::vector<platform::FirewallRule>& rules) const;
};

}  // namespace qrb::ipc
