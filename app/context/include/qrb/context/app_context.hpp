#pragma once
// The program's fixed configuration: identity, the one window, the page's security policy, the
// updater settings and the asset table. Built once at start-up; nothing here is read at run time.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/context/asset_table.hpp"
#include "qrb/context/permissions.hpp"
#include "qrb/version.hpp"

namespace qrb::context {

inline constexpr std::string_view kProductName = "Quorbel";
inline constexpr std::string_view kIdentifier = "dev.quorbel.desktop";
inline constexpr std::string_view kPackageName = "quorbel-desktop";
inline constexpr std::string_view kMainWindowLabel = "main";

// The page is served by the program itself under this scheme and host.
inline constexpr std::string_view kAssetScheme = "qrbapp";
inline constexpr std::string_view kAssetHost = "localhost";
inline constexpr std::string_view kAssetOrigin = "qrbapp://localhost";

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release, empty for a release
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string start_url;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool centered = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focused = true, decorations = true;
  bool zoom_hotkeys = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // each names latest.json, https only
  std::string pubkey;                  // base64 of the minisign public-key file
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;  // exactly one: `main`
  std::string csp;
  UpdaterSettings updater;
  std::string plugin_settings_json;  // {"updater":{"endpoints":[…],"pubkey":"…"}}
  PermissionTable permissions;
  AssetTable assets;

  const WindowConfig& main_window() const { return windows.front(); }
};

// "2.1.0" → {2,1,0}; also "1.2.3-rc.1". Leading zeros and missing parts are refused.
bool parse_semver(std::string_view text, SemVer& out);
// Orders by the numbers, a pre-release before its release.
int compare_semver(const SemVer& a, const SemVer& b);

// The page's content-security policy, the five directives in their fixed order.
std::string content_security_policy();
// The policy as served: the script hashes of the asset table joined into `script-src`.
std::string served_policy(const AppContext& ctx, std::string_view page_path);

UpdaterSettings updater_settings();

AppContext build_context(AssetTable assets);

}  // namespace qrb::context
