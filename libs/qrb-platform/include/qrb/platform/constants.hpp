#pragma once
// The platform's fixed names, in one place so no other file spells them.
#include <string_view>

namespace qrb::platform {

inline constexpr std::string_view kPlatformName = "linux";
inline constexpr std::string_view kManifestOs = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kManifestArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kManifestArch = "aarch64";
#else
inline constexpr std::string_view kManifestArch = "unknown";
#endif
inline constexpr std::string_view kReleaseAssetPrefix = "easytier-linux-x86_64-";
inline constexpr std::string_view kArchiveCoreProgram = "easytier-core";
inline constexpr std::string_view kArchiveCliProgram = "easytier-cli";
inline constexpr std::string_view kStoreCoreProgram = "core";
inline constexpr std::string_view kStoreCliProgram = "cli";
inline constexpr std::string_view kUpdaterPlatformKey = "linux-x86_64";
inline constexpr std::string_view kReleaseApiOriginVar = "QUORBEL_RELEASE_API_ORIGIN";
inline constexpr std::string_view kReleaseWebOriginVar = "QUORBEL_RELEASE_WEB_ORIGIN";
inline constexpr std::string_view kDefaultReleaseApiOrigin = "https://api.github.com";
inline constexpr std::string_view kDefaultReleaseWebOrigin = "https://github.com";

}  // namespace qrb::platform
