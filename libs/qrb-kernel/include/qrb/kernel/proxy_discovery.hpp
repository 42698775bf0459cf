#pragma once
// Where a transfer's proxy comes from: the environment, else the desktop's system proxy
// (GNOME's settings, read with gsettings) when it answers a TCP connection within 150 ms.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qrb/kernel/transfer_context.hpp"

namespace qrb::kernel {

inline constexpr std::chrono::milliseconds kProxyConnectLimit{150};

// The first of HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy that is set, valid UTF-8 and
// not blank, trimmed; used as it is, untested.
std::optional<std::string> env_proxy(const EnvLookup& env);

// One gsettings value with its quoting removed; absent when gsettings is missing or refuses.
std::optional<std::string> gsettings_value(TransferRunner& runner, std::string_view schema,
                                           std::string_view key);

// The system proxy as a URL ("http://" added when it has no scheme), before the reachability
// test; absent when it is switched off or names no server.
std::optional<std::string> system_proxy_url(TransferRunner& runner);

struct ProxyTarget {
  std::string host;  // brackets of an IPv6 literal removed
  std::uint16_t port = 0;
  friend bool operator==(const ProxyTarget&, const ProxyTarget&) = default;
};

// Host and port that the reachability test connects to; absent when the URL has no port.
std::optional<ProxyTarget> proxy_probe_target(std::string_view proxy_url);

// Opens (and closes at once) a TCP connection to the first address of host:port within `limit`.
bool tcp_connects(const ProxyTarget& target, std::chrono::milliseconds limit);

// The proxy URL to hand to curl with "-x", or absent to go direct.
std::optional<std::string> discover_proxy(const TransferContext& ctx);

}  // namespace qrb::kernel
