#pragma once
// How deep a JSON or TOML document may nest. Every reader, writer and destructor of a tree
// recurses, so a deeper document from disk or from the interface is refused before it is built.
#include <cstddef>

namespace qrb::config {

inline constexpr std::size_t kMaxNestingDepth = 128;

}  // namespace qrb::config
