/*
 * Copies an environment variable's value; unset gives nullopt, set but empty an empty string.
 */
#include "qrb/platform/env.hpp"

#include <cstdlib>

namespace qrb::platform {

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace qrb::platform
