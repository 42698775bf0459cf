#pragma once
// The curl command every transfer starts from: fixed options, two headers, the token, a proxy.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "qrb/kernel/transfer_context.hpp"
#include "qrb/kernel/transfer_runner.hpp"

namespace qrb::kernel {

inline constexpr std::string_view kCurlProgram = "curl";
// curl stops itself after 600 s (--max-time); this only catches a curl that hangs anyway.
inline constexpr std::chrono::milliseconds kCurlRunLimit{660'000};

// Never fails: a fault while looking for the token or the proxy leaves those arguments out.
// The token reaches curl as a config line on standard input ("-K -"), so no other local user
// can read it from the process list.
ToolCommand curl_command(const TransferContext& ctx);

// The curl config line that sends `token` as a bearer header; absent for a token that cannot
// be one header line.
std::optional<std::string> bearer_config(std::string_view token);

}  // namespace qrb::kernel
