/*
 * Renders a service's kind, host, port and user name as one line of text, with separate forms for
 * smb, ssh, http and https and a plain address for other kinds.
 */
#include "qrb/commands/service_text.hpp"

namespace qrb::commands {

std::string service_address_text(std::string_view kind, std::string_view host, std::uint16_t port,
                                 std::string_view username) {
  const std::string h(host);
  // Port 0 leaves the port out: nas stays nas, while 8080 gives nas:8080.
  const std::string address = port != 0 ? h + ":" + std::to_string(port) : h;
  const std::string target = username.empty() ? h : std::string(username) + "@" + h;
  if (kind == "smb") return "smb://" + h;
  if (kind == "ssh") return "ssh -p " + std::to_string(port) + " " + target;
  if (kind == "https") return "https://" + address;
  if (kind == "http") return "http://" + address;
  return address;
}

}  // namespace qrb::commands
