#include "qrb/instance/log_masking.hpp"

#include <algorithm>
#include <regex>

#include "qrb/config/text.hpp"

namespace qrb::instance {
namespace {

constexpr std::string_view kMask = "***";

void add_secret(std::vector<std::string>& out, std::string_view s) {
  if (config::is_blank(s)) return;
  for (const auto& known : out)
    if (known == s) return;
  out.emplace_back(s);
}

}  // namespace

std::string mask_secrets(std::string_view line, const std::vector<std::string>& secrets) {
  std::string out(line);
  // Most lines name neither key; the pattern only runs on those that do.
  if (out.find("network_secret") != std::string::npos || out.find("local_private_key") != std::string::npos) {
    // A quoted value runs to its closing quote past escaped quotes (a secret may hold a `"`); an
    // unclosed one is masked to the end of the line.
    static const std::regex keyed(
        R"re((network_secret|local_private_key)("?\s*[=:]\s*)("(?:[^"\\]|\\.)*"?|'[^']*'?|[^\s,}]+))re");
    out = std::regex_replace(out, keyed, "$1$2\"***\"");
  }
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret, at + kMask.size()))
      out.replace(at, secret.size(), kMask);
  }
  return out;
}

std::vector<std::string> kernel_log_secrets(const config::InstanceConfig& c,
                                            std::string_view network_secret) {
  std::vector<std::string> out;
  add_secret(out, network_secret);
  add_secret(out, config::trim_unicode(network_secret));
  add_secret(out, config::trim_unicode(c.advanced.local_private_key));
  // The longest first, so a secret that holds another is masked whole.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return out;
}

}  // namespace qrb::instance
