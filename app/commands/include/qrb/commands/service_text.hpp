#pragma once
// The address of a saved service as the user pastes it elsewhere.
#include <cstdint>
#include <string>
#include <string_view>

namespace qrb::commands {

// smb "\\host"; ssh "ssh -p <port> <user@host or host>"; http/https "<scheme>://host[:port]";
// any other kind "host[:port]". Never fails.
std::string service_address_text(std::string_view kind, std::string_view host, std::uint16_t port,
                                 std::string_view username);

}  // namespace qrb::commands
