#pragma once
// The interface files built into the program, Brotli-compressed, with the policy sources of their
// scripts. The table is generated at build time by the asset embedder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrb::context {

struct AssetEntry {
  std::string_view path;  // "/index.html", "/assets/…"
  const unsigned char* data;
  std::size_t size;  // compressed bytes
};

struct PageHashes {
  std::string_view path;
  std::span<const std::string_view> sources;
};

struct AssetTable {
  std::span<const AssetEntry> files;                // sorted by path
  std::span<const std::int32_t> slot_table;         // perfect-hash slot_table into `files`, -1 empty
  std::uint32_t seed = 0;                           // hash seed the embedder chose
  std::span<const std::string_view> script_hashes;  // 'sha256-…', one per .js file
  std::span<const PageHashes> page_hashes;

  const AssetEntry* find(std::string_view path) const;
  // The expanded bytes, or nothing when the path is missing or does not expand.
  std::optional<std::string> get(std::string_view path) const;
  // The page's own sources followed by the script hashes.
  std::vector<std::string_view> page_sources(std::string_view path) const;
};

// The hash the embedder and the lookup share: FNV-1a over the seed's four bytes and the path,
// then a final mix.
std::uint32_t asset_slot_hash(std::uint32_t seed, std::string_view path);

// Expands one Brotli stream through 4096-byte buffers; nothing when the stream is bad.
std::optional<std::string> brotli_expand(const unsigned char* data, std::size_t size);

}  // namespace qrb::context
