#include "qrb/context/asset_table.hpp"

#include <brotli/decode.h>

#include <memory>

namespace qrb::context {

std::uint32_t asset_slot_hash(std::uint32_t seed, std::string_view path) {
  std::uint32_t h = 2166136261u;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 16777619u;
  };
  for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(seed >> (8 * i)));
  for (char c : path) mix(static_cast<unsigned char>(c));
  // FNV's low bits depend only on the inputs' low bits; fold the high bits down before the
  // caller takes a power-of-two modulus.
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

const AssetEntry* AssetTable::find(std::string_view path) const {
  if (slot_table.empty()) return nullptr;
  auto slot = slot_table[asset_slot_hash(seed, path) % slot_table.size()];
  if (slot < 0 || static_cast<std::size_t>(slot) >= files.size()) return nullptr;
  const auto& e = files[static_cast<std::size_t>(slot)];
  return e.path == path ? &e : nullptr;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  const auto* e = find(path);
  if (!e) return std::nullopt;
  return brotli_expand(e->data, e->size);
}

std::vector<std::string_view> AssetTable::page_sources(std::string_view path) const {
  std::vector<std::string_view> out;
  for (const auto& p : page_hashes)
    if (p.path == path) out.assign(p.sources.begin(), p.sources.end());
  out.insert(out.end(), script_hashes.begin(), script_hashes.end());
  return out;
}

std::optional<std::string> brotli_expand(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> st(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!st) return std::nullopt;
  std::string out;
  out.reserve(size);
  unsigned char in_buf[4096];
  unsigned char out_buf[4096];
  std::size_t offset = 0;
  std::size_t avail_in = 0;
  const unsigned char* next_in = in_buf;
  for (;;) {
    if (avail_in == 0 && offset < size) {
      avail_in = std::min(sizeof in_buf, size - offset);
      std::copy(data + offset, data + offset + avail_in, in_buf);
      offset += avail_in;
      next_in = in_buf;
    }
    std::size_t avail_out = sizeof out_buf;
    unsigned char* next_out = out_buf;
    auto r = BrotliDecoderDecompressStream(st.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(out_buf), sizeof out_buf - avail_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS)
      return avail_in == 0 && offset == size ? std::optional(out) : std::nullopt;
    if (r == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0 && offset == size) return std::nullopt;
  }
}

}  // namespace qrb::context
