/*
 * Answers elevation and port queries through replaceable hooks; an unset hook falls back to the
 * process or platform check.
 */
#include "qrb/instance/runtime_deps.hpp"

#include "qrb/platform/ports.hpp"
#include "qrb/process/process_control.hpp"

namespace qrb::instance {

bool port_is_free(std::uint16_t port) { return platform::port_is_free(port); }

bool RuntimeDeps::elevated() const { return is_elevated ? is_elevated() : process::is_elevated(); }

bool RuntimeDeps::port_free(std::uint16_t port) const {
  return port_is_free ? port_is_free(port) : instance::port_is_free(port);
}

}  // namespace qrb::instance
