/*
 * Finds a proxy for transfers, first in the environment and then in the GNOME desktop settings,
 * which it reads by running the gsettings tool. discover_proxy sets the order: an environment
 * value is returned as it is, without a connection test, while a desktop proxy counts only if its
 * host and port accept a TCP connection. Failure at any step gives an empty result and no error,
 * so a caller cannot tell a missing proxy from an unreachable one.
 */
#include "qrb/kernel/proxy_discovery.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "qrb/config/text.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::kernel {

namespace {

// Applies to each gsettings run. One search makes at most four: the mode, the https host, the http
// host and the http port.
constexpr std::chrono::milliseconds kGsettingsLimit{3000};

std::string_view strip_all_prefix(std::string_view s, std::string_view prefix) {
  while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

// An unsigned 16-bit decimal number, one leading '+' allowed.
std::optional<std::uint16_t> parse_port(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // The range is tested after each digit, so value never passes 655359 and cannot overflow,
    // however long the text. Leading zeros are accepted, and so is port 0.
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// gsettings prints text values in GVariant form: 'text', with \' and \\ escaped.
std::string unquote_gvariant(std::string_view s) {
  // Text without matching quotes is returned unchanged, which is how a bare number such as a port
  // gets through.
  if (s.size() < 2 || (s.front() != '\'' && s.front() != '"') || s.back() != s.front()) return std::string(s);
  s = s.substr(1, s.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Drops the backslash and keeps the character after it, whatever it is. A lone backslash at
    // the end stays.
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out.push_back(s[i]);
  }
  return out;
}

// "host:port" of one protocol's settings, or empty when that protocol names no host.
std::string server_of(TransferRunner& runner, std::string_view schema) {
  auto host = gsettings_value(runner, schema, "host");
  if (!host) return {};
  std::string h(config::trim_unicode(*host));
  if (h.empty()) return {};
  auto port = gsettings_value(runner, schema, "port");
  // An unreadable port becomes 0 and the host is still returned.
  std::string p = port ? std::string(config::trim_unicode(*port)) : std::string("0");
  // A bare IPv6 literal needs brackets before a port can follow it.
  if (h.find(':') != std::string::npos && h.find("://") == std::string::npos && !h.starts_with('['))
    h = "[" + h + "]";
  return h + ":" + p;
}

}  // namespace

// The names are tried in this order, and a value that is blank or not UTF-8 does not end the
// search: the next name gets its turn.
std::optional<std::string> env_proxy(const EnvLookup& env) {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    auto v = env(name);
    if (!v || !platform::is_utf8(*v)) continue;
    auto t = config::trim_unicode(*v);
    if (!t.empty()) return std::string(t);
  }
  return std::nullopt;
}

// Empty when the tool cannot be started, runs out of time or exits with an error. Only the first
// output line is used.
std::optional<std::string> gsettings_value(TransferRunner& runner, std::string_view schema,
                                           std::string_view key) {
  ToolCommand cmd{"gsettings", {"get", std::string(schema), std::string(key)}, {}};
  auto r = runner.run(cmd, kGsettingsLimit);
  if (!r || r->exit_code != 0 || r->timed_out) return std::nullopt;
  std::string out = platform::lossy_utf8(r->out);
  std::string_view line(out);
  line = line.substr(0, line.find('\n'));
  return unquote_gvariant(config::trim_unicode(line));
}

// Only the "manual" mode names a server to use here; any other mode gives no proxy.
std::optional<std::string> system_proxy_url(TransferRunner& runner) {
  auto mode = gsettings_value(runner, "org.gnome.system.proxy", "mode");
  if (!mode || config::trim_unicode(*mode) != "manual") return std::nullopt;
  // The https server when one is set, else the plain http one.
  std::string text = server_of(runner, "org.gnome.system.proxy.https");
  if (text.empty()) text = server_of(runner, "org.gnome.system.proxy.http");
  if (text.empty()) return std::nullopt;
  // A host setting may carry a scheme of its own, which is then kept instead of being put behind a
  // second one.
  if (text.find("://") != std::string::npos) return text;
  return "http://" + text;
}

std::optional<ProxyTarget> proxy_probe_target(std::string_view url) {
  std::string_view s = strip_all_prefix(strip_all_prefix(url, "http://"), "https://");
  while (s.ends_with('/')) s.remove_suffix(1);
  // The last colon is the one before the port, as an IPv6 host has colons of its own. Its brackets
  // are removed below because the name look-up takes the bare address.
  const auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto port = parse_port(config::trim_unicode(s.substr(colon + 1)));
  if (!port) return std::nullopt;
  std::string_view host = s.substr(0, colon);
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  return ProxyTarget{std::string(host), *port};
}

// The limit covers the wait for the connection, not the name look-up before it.
bool tcp_connects(const ProxyTarget& target, std::chrono::milliseconds limit) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target.port);
  if (::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return false;
  // Only the first address is tried, so a slow or dead proxy costs one connection limit at most.
  const addrinfo& first = *found;
  // Non-blocking, so that connect returns at once and poll can bound the wait.
  int fd = ::socket(first.ai_family, first.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, first.ai_protocol);
  bool ok = false;
  if (fd >= 0) {
    int rc = ::connect(fd, first.ai_addr, first.ai_addrlen);
    if (rc == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(limit.count())) == 1) {
        // Writable only means that the attempt has ended. SO_ERROR tells whether it succeeded: a
        // refused connection also wakes poll.
        int err = 0;
        socklen_t len = sizeof err;
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

std::optional<std::string> discover_proxy(const TransferContext& ctx) {
  if (auto p = env_proxy(ctx.env)) return p;
  auto url = system_proxy_url(ctx.runner);
  if (!url) return std::nullopt;
  auto target = proxy_probe_target(*url);
  if (!target || !tcp_connects(*target, kProxyConnectLimit)) return std::nullopt;
  return url;
}

}  // namespace qrb::kernel
