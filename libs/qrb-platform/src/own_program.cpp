/*
 * Reads the running executable's path from /proc/self/exe; on error the path is empty.
 */
#include "qrb/platform/own_program.hpp"

namespace qrb::platform {

std::filesystem::path own_program(std::error_code& ec) {
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : program;
}

}  // namespace qrb::platform
