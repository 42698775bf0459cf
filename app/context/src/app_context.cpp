#include "qrb/context/app_context.hpp"

#include <charconv>

#include "qrb/config/json_text.hpp"

namespace qrb::context {
namespace {

// Build settings (CMake cache variables); the defaults are the product's own.
#ifndef QRB_UPDATER_ENDPOINT_PRIMARY
#error "QRB_UPDATER_ENDPOINT_PRIMARY is set by the build"
#endif
constexpr std::string_view kEndpointPrimary = QRB_UPDATER_ENDPOINT_PRIMARY;
constexpr std::string_view kEndpointMirror = QRB_UPDATER_ENDPOINT_MIRROR;
constexpr std::string_view kUpdaterPubkey = QRB_UPDATER_PUBKEY;

bool parse_number(std::string_view s, unsigned& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

bool parse_semver(std::string_view text, SemVer& out) {
  SemVer v;
  auto build = text.find('+');
  if (build != std::string_view::npos) text = text.substr(0, build);
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (v.pre.empty()) return false;
    text = text.substr(0, dash);
  }
  unsigned* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    auto piece = i < 2 ? text.substr(0, dot) : text;
    if ((i < 2 && dot == std::string_view::npos) || !parse_number(piece, *parts[i])) return false;
    if (i < 2) text = text.substr(dot + 1);
  }
  out = v;
  return true;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto cmp = [](unsigned x, unsigned y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  if (a.pre == b.pre) return 0;
  if (a.pre.empty()) return 1;
  if (b.pre.empty()) return -1;
  return a.pre < b.pre ? -1 : 1;
}

std::string content_security_policy() {
  // The page talks to the shell through the web channel of its own origin; nothing else may be
  // reached from it.
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "connect-src qrbapp: qrbapp://localhost";
}

std::string served_policy(const AppContext& ctx, std::string_view page_path) {
  std::string extra;
  for (auto s : ctx.assets.page_sources(page_path)) {
    extra += ' ';
    extra += s;
  }
  std::string policy = ctx.csp;
  const std::string key = "script-src 'self'";
  auto at = policy.find(key);
  if (at != std::string::npos) policy.insert(at + key.size(), extra);
  return policy;
}

UpdaterSettings updater_settings() {
  return {{std::string(kEndpointPrimary), std::string(kEndpointMirror)}, std::string(kUpdaterPubkey)};
}

AppContext build_context(AssetTable assets) {
  AppContext ctx;
  ctx.product_name = std::string(kProductName);
  ctx.version = std::string(kAppVersion);
  ctx.identifier = std::string(kIdentifier);

  WindowConfig w;
  w.label = std::string(kMainWindowLabel);
  w.title = ctx.product_name;
  w.start_url = std::string(kAssetOrigin) + "/index.html";
  w.width = 1360;
  w.height = 880;
  w.min_width = 960;
  w.min_height = 620;
  ctx.windows.push_back(w);
  ctx.csp = content_security_policy();

  ctx.updater = updater_settings();
  ctx.plugin_settings_json = "{\"updater\":{\"endpoints\":[" + config::json_string(ctx.updater.endpoints[0]) +
                             "," + config::json_string(ctx.updater.endpoints[1]) +
                             "],\"pubkey\":" + config::json_string(ctx.updater.pubkey) + "}}";

  ctx.package.name = ctx.product_name;
  // A literal that must parse; a failure here is a broken build.
  if (!parse_semver(kAppVersion, ctx.package.version)) std::terminate();
  ctx.package.description = "Quorbel 桌面端：EasyTier 组网管理，命令层在 qrb-ipc";
  ctx.package.package_name = std::string(kPackageName);
  ctx.assets = assets;
  return ctx;
}

}  // namespace qrb::context
