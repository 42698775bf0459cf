#pragma once
// The records of the release catalog: a release as the program uses it, its line in the cache
// file, and the two shapes of the release listing it is read from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qrb/config/fields.hpp"

namespace qrb::kernel {

// One downloadable release, newest first in a catalog.
struct KernelRelease {
  std::string version;       // normalised
  std::string tag;           // as published, trimmed
  std::string published_at;  // the source's time stamp text; empty from a feed entry without one
  std::string asset_name;
  std::uint64_t asset_size = 0;  // 0 for releases taken from the feed
  std::string download_url;
  std::string html_url;
  bool prerelease = false;
  // SHA-256 of the archive as the listing publishes it (hex); empty when it gives none.
  std::string asset_sha256;

  friend bool operator==(const KernelRelease&, const KernelRelease&) = default;
};

// One element of the cache file.
struct CachedKernel {
  std::string version;
  std::string channel;  // "prerelease" or "stable"
  std::string tag;
  std::string published_at;
  std::string asset_name;
  std::uint64_t asset_size = 0;
  std::string download_url;
  std::string html_url;
  std::string asset_sha256;

  friend bool operator==(const CachedKernel&, const CachedKernel&) = default;
};

// One asset of a release in the listing (read only).
struct GhAsset {
  std::string name;
  std::uint64_t size = 0;
  std::string browser_download_url;
  std::optional<std::string> digest;  // "sha256:<hex>" where the listing publishes one
};

// One release of the listing (read only).
struct GhRelease {
  std::string tag_name;
  std::string published_at;
  std::string html_url;
  bool prerelease = false;
  std::vector<GhAsset> assets;
};

}  // namespace qrb::kernel

QRB_FIELDS(qrb::kernel::CachedKernel, field("version", &qrb::kernel::CachedKernel::version),
           field("channel", &qrb::kernel::CachedKernel::channel),
           field("tag", &qrb::kernel::CachedKernel::tag),
           field("published_at", &qrb::kernel::CachedKernel::published_at),
           field("asset_name", &qrb::kernel::CachedKernel::asset_name),
           field("asset_size", &qrb::kernel::CachedKernel::asset_size),
           field("download_url", &qrb::kernel::CachedKernel::download_url),
           field("html_url", &qrb::kernel::CachedKernel::html_url),
           field("asset_sha256", &qrb::kernel::CachedKernel::asset_sha256, qrb::config::kOmitEmpty));
QRB_FIELDS(qrb::kernel::GhAsset, field("name", &qrb::kernel::GhAsset::name),
           field("size", &qrb::kernel::GhAsset::size),
           field("browser_download_url", &qrb::kernel::GhAsset::browser_download_url),
           field("digest", &qrb::kernel::GhAsset::digest));
QRB_FIELDS(qrb::kernel::GhRelease, field("tag_name", &qrb::kernel::GhRelease::tag_name),
           field("published_at", &qrb::kernel::GhRelease::published_at),
           field("html_url", &qrb::kernel::GhRelease::html_url),
           field("prerelease", &qrb::kernel::GhRelease::prerelease),
           field("assets", &qrb::kernel::GhRelease::assets, qrb::config::kDefaulted));
