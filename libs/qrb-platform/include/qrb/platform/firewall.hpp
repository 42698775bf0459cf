#pragma once
// Access rules as nftables rules: one table of ours, `inet quorbel_acl`, deleted and rebuilt
// as a whole, one rule per enabled access rule carrying the comment "Quorbel ACL <key>".
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qrb/platform/program_runner.hpp"
#include "qrb/platform/result.hpp"

namespace qrb::platform {

inline constexpr std::string_view kFirewallTable = "quorbel_acl";
inline constexpr std::string_view kFirewallRulePrefix = "Quorbel ACL ";

// One rule for the script. The range is already parsed: no stored text reaches the script
// except the key, which must be an id ([A-Za-z0-9_-], 1 to 64 characters).
struct FirewallRule {
  std::string key;  // the access rule's id
  enum class Protocol { Tcp, Udp, Any } protocol = Protocol::Any;
  std::array<std::uint8_t, 4> remote_address{};
  std::uint8_t remote_prefix = 32;
  std::optional<std::uint16_t> local_port;
  bool inbound = true;
  bool allow = true;
};

// The script for `nft -f -`. Drop rules come before accept rules so that, as on the system the
// rules were designed for, a block wins over an allow whatever their order in the book.
// Fails (with the reason) for a key that is not an id.
Result<std::string, std::string> build_firewall_script(const std::vector<FirewallRule>& rules);

// Builds the script and runs `nft -f -` with it on standard input. Success: the number of rules
// given. Failure text: nft's trimmed error output, else its trimmed standard output, else
// "nft 返回失败，但没有输出"; a failure to start is "无法启动 nft：{}".
Result<std::uint64_t, std::string> apply_firewall_rules(const std::vector<FirewallRule>& rules,
                                                        ProgramRunner& runner);

}  // namespace qrb::platform
