#include "qrb/platform/firewall.hpp"

#include <algorithm>

#include "qrb/platform/fs.hpp"

namespace qrb::platform {
namespace {

bool is_id(std::string_view key) {
  if (key.empty() || key.size() > 64) return false;
  return std::all_of(key.begin(), key.end(), [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

std::string range_text(const FirewallRule& r) {
  std::string out;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i) out += '.';
    out += std::to_string(r.remote_address[i]);
  }
  return out + "/" + std::to_string(r.remote_prefix);
}

// "ip saddr 10.0.0.0/8 tcp dport 80 accept comment \"Quorbel ACL <key>\""
std::string rule_line(const FirewallRule& r) {
  std::string line = "    ip ";
  line += r.inbound ? "saddr " : "daddr ";
  line += range_text(r);
  const char* proto = r.protocol == FirewallRule::Protocol::Tcp   ? "tcp"
                      : r.protocol == FirewallRule::Protocol::Udp ? "udp"
                                                                  : nullptr;
  if (proto) {
    if (r.local_port) {
      line += std::string(" ") + proto + (r.inbound ? " dport " : " sport ") + std::to_string(*r.local_port);
    } else {
      line += std::string(" meta l4proto ") + proto;
    }
  }
  line += r.allow ? " accept" : " drop";
  line += " comment \"";
  line += kFirewallRulePrefix;
  line += r.key;
  line += "\"\n";
  return line;
}

std::string chain(std::string_view name, std::string_view hook,
                  const std::vector<const FirewallRule*>& rules) {
  std::string out = "  chain " + std::string(name) + " {\n    type filter hook " + std::string(hook) +
                    " priority 0; policy accept;\n";
  for (bool allow : {false, true})
    for (const auto* r : rules)
      if (r->allow == allow) out += rule_line(*r);
  out += "  }\n";
  return out;
}

std::string trimmed_text(std::string_view bytes) {
  std::string t = lossy_utf8(bytes);
  const auto not_space = [](unsigned char c) { return !(c == ' ' || c == '\t' || c == '\n' || c == '\r'); };
  auto b = std::find_if(t.begin(), t.end(), not_space);
  auto e = std::find_if(t.rbegin(), t.rend(), not_space).base();
  return b < e ? std::string(b, e) : std::string();
}

}  // namespace

Result<std::string, std::string> build_firewall_script(const std::vector<FirewallRule>& rules) {
  for (const auto& r : rules)
    if (!is_id(r.key)) return fail("firewall rule key is not an id: " + lossy_utf8(r.key));
  const std::string table = "inet " + std::string(kFirewallTable);
  // Declaring the table first makes the delete succeed when it does not exist yet.
  std::string s = "#!/usr/sbin/nft -f\n";
  s += "table " + table + "\n";
  s += "delete table " + table + "\n";
  std::vector<const FirewallRule*> in, out;
  for (const auto& r : rules) (r.inbound ? in : out).push_back(&r);
  if (!rules.empty()) {
    s += "table " + table + " {\n";
    s += chain("input", "input", in);
    s += chain("output", "output", out);
    s += "}\n";
  }
  s += "# OK " + std::to_string(rules.size()) + "\n";
  return s;
}

Result<std::uint64_t, std::string> apply_firewall_rules(const std::vector<FirewallRule>& rules,
                                                        ProgramRunner& runner) {
  QRB_ASSIGN(auto script, build_firewall_script(rules));
  ProgramSpec spec;
  spec.program = "nft";
  spec.search_path = true;
  spec.args = {"-f", "-"};
  spec.stdin_bytes = std::move(script);
  spec.limit = std::chrono::milliseconds(30000);
  auto run = runner.run(spec);
  if (!run) return fail("无法启动 nft：" + run.error().os_text);
  if (run->exit_code == 0 && !run->timed_out) return static_cast<std::uint64_t>(rules.size());
  std::string err = trimmed_text(run->err);
  if (err.empty()) err = trimmed_text(run->out);
  if (err.empty()) err = "nft 返回失败，但没有输出";
  return fail(std::move(err));
}

}  // namespace qrb::platform
