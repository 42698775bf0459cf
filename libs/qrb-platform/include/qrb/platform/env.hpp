#pragma once
#include <optional>
#include <string>

namespace qrb::platform {

// The variable's value when it is set (possibly empty).
std::optional<std::string> env_var(const char* name);

}  // namespace qrb::platform
