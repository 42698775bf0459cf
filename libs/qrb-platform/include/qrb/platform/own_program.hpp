#pragma once
// The running program's own file, for what starts it again or names it to others.
#include <filesystem>
#include <system_error>

namespace qrb::platform {

// The file this process runs, as the system names it; empty with `ec` set when it cannot say.
std::filesystem::path own_program(std::error_code& ec);

}  // namespace qrb::platform
