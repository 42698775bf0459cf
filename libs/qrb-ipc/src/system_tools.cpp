/*
 * Runs the autostart and firewall changes through a replacement function when one is set, else
 * through the platform, whose errors are wrapped as ProcessError.
 */
#include "qrb/ipc/system_tools.hpp"

#include "qrb/platform/autostart.hpp"

namespace qrb::ipc {

Result<void, process::ProcessError> SystemTools::autostart(bool on) const {
  if (set_autostart) return set_autostart(on);
  auto r = platform::set_autostart(on);
  if (!r) return fail(process::ProcessError::autostart(std::move(r).error()));
  return {};
}

Result<std::uint64_t, process::ProcessError> SystemTools::firewall(
    const std::vector<platform::FirewallRule>& rules) const {
  // A replacement, as tests set, answers alone: its count or error is returned unchanged.
  if (apply_firewall) return apply_firewall(rules);
  platform::SystemProgramRunner runner;
  auto r = platform::apply_firewall_rules(rules, runner);
  if (!r) return fail(process::ProcessError::firewall(std::move(r).error()));
  return *r;
}

}  // namespace qrb::ipc
