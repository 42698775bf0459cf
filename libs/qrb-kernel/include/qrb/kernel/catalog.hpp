#pragma once
// The release catalog: the cache file while it is at most 600 s old, else the release listing,
// else the releases feed. Every failure is a Download error at "fetch-catalog" or "parse-catalog".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/kernel/kernel_error.hpp"
#include "qrb/kernel/release.hpp"
#include "qrb/kernel/transfer_context.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::kernel {

inline constexpr std::string_view kStageFetchCatalog = "fetch-catalog";
inline constexpr std::string_view kStageParseCatalog = "parse-catalog";
inline constexpr std::string_view kCatalogCacheFile = "quorbel-kernel-catalog.json";
inline constexpr std::int64_t kCatalogCacheMaxAgeSeconds = 600;

// Scheme and host of the listing and of the web pages (settings; no trailing '/').
struct ReleaseOrigins {
  std::string api;
  std::string web;

  std::string releases_api_url() const;
  std::string releases_feed_url() const;
  std::string download_url(std::string_view tag, std::string_view asset_name) const;
  std::string page_url(std::string_view tag) const;
};

// From QUORBEL_RELEASE_API_ORIGIN and QUORBEL_RELEASE_WEB_ORIGIN, else the public origins.
ReleaseOrigins release_origins(const EnvLookup& env);

KernelResult<std::vector<KernelRelease>> fetch_catalog(const TransferContext& ctx);

// One GET through curl; the body as text.
KernelResult<std::string> fetch_text(const TransferContext& ctx, std::string_view url);

// The listing's releases that have an asset for this platform and a version tag, newest first.
KernelResult<std::vector<KernelRelease>> parse_github_releases(std::string_view text);

// A text scan of the feed's entries, newest first; URLs are built from the web origin.
std::vector<KernelRelease> parse_atom_feed(std::string_view text, const ReleaseOrigins& origins);

// Trimmed text between <name> and </name>; absent when either is missing.
std::optional<std::string> xml_tag_text(std::string_view fragment, std::string_view name);

std::vector<CachedKernel> to_cached_kernels(const std::vector<KernelRelease>& releases);

// The cache in the transfer folder `dir` when it is fresh (age in whole seconds at most 600 at
// `now_unix_ms`), ours, and holds a usable entry; absent otherwise.
std::optional<std::vector<KernelRelease>> read_catalog_cache(const platform::HeldDir& dir,
                                                             std::int64_t now_unix_ms);
// Best effort: a failure to write leaves the old file.
void write_catalog_cache(const platform::HeldDir& dir, const std::vector<KernelRelease>& releases);

// Where the first invalid UTF-8 sequence starts, with its length, as the reader reports it.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace qrb::kernel
