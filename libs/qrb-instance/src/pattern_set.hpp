#pragma once
// Every place in a text where any of a set of patterns stands, found in one pass: the
// Knuth–Morris–Pratt search grown to many patterns (Aho–Corasick). After a match the search goes
// on from the longest pattern beginning that ends the match, so copies that overlap are all found.
// Time is linear in the text plus the patterns' total length.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qrb::instance {

struct Span {
  std::size_t begin;
  std::size_t end;
};

// Adds [begin, end) to `spans`, sorted and merged: touching or overlapping stretches become one.
// A new one may swallow several earlier ones.
void add_span(std::vector<Span>& spans, Span s);

class PatternSet {
 public:
  // Empty patterns are left out.
  explicit PatternSet(const std::vector<std::string_view>& patterns);

  // The stretches of `text` covered by occurrences of the patterns, left to right, merged.
  std::vector<Span> covered(std::string_view text) const;

  bool empty() const { return longest_.size() <= 1; }

 private:
  std::uint32_t next(std::uint32_t node, unsigned char c) const;

  std::array<std::uint32_t, 256> root_{};  // the root's moves, 0 where none
  // Node n's moves: edge_byte_/edge_to_ in [edge_begin_[n], edge_begin_[n + 1]), sorted by byte.
  std::vector<std::uint32_t> edge_begin_;
  std::vector<unsigned char> edge_byte_;
  std::vector<std::uint32_t> edge_to_;
  std::vector<std::uint32_t> fail_;
  // The length of the longest pattern ending at the node's place, 0 if none does.
  std::vector<std::uint32_t> longest_;
};

}  // namespace qrb::instance
