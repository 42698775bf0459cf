#include "pattern_set.hpp"

#include <algorithm>

namespace qrb::instance {

void add_span(std::vector<Span>& spans, Span s) {
  while (!spans.empty() && spans.back().begin >= s.begin) {
    s.end = std::max(s.end, spans.back().end);
    spans.pop_back();
  }
  if (!spans.empty() && spans.back().end >= s.begin)
    spans.back().end = std::max(spans.back().end, s.end);
  else
    spans.push_back(s);
}

PatternSet::PatternSet(const std::vector<std::string_view>& patterns) {
  // The trie, built from the patterns in order so that each shares the path of the one before as
  // far as they agree, and each node's children come in order of their bytes.
  std::vector<std::string_view> sorted;
  for (std::string_view p : patterns)
    if (!p.empty()) sorted.push_back(p);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::uint32_t> ends(1, 0);  // a pattern's length where one ends, else 0
  std::vector<std::uint32_t> parent(1, 0);
  std::vector<unsigned char> byte(1, 0);
  std::vector<std::uint32_t> path(1, 0);  // the nodes along the pattern before, by depth
  std::string_view before;
  for (std::string_view p : sorted) {
    std::size_t common = 0;
    while (common < before.size() && common < p.size() && before[common] == p[common]) ++common;
    path.resize(common + 1);
    for (std::size_t d = common; d < p.size(); ++d) {
      const auto node = static_cast<std::uint32_t>(ends.size());
      ends.push_back(0);
      parent.push_back(path[d]);
      byte.push_back(static_cast<unsigned char>(p[d]));
      path.push_back(node);
    }
    ends[path[p.size()]] = static_cast<std::uint32_t>(p.size());
    before = p;
  }
  const std::size_t nodes = ends.size();
  edge_begin_.assign(nodes + 1, 0);
  for (std::size_t n = 1; n < nodes; ++n) ++edge_begin_[parent[n] + 1];
  for (std::size_t n = 0; n < nodes; ++n) edge_begin_[n + 1] += edge_begin_[n];
  edge_byte_.resize(nodes - 1);
  edge_to_.resize(nodes - 1);
  std::vector<std::uint32_t> filled(edge_begin_.begin(), edge_begin_.end() - 1);
  for (std::size_t n = 1; n < nodes; ++n) {
    const std::uint32_t e = filled[parent[n]]++;
    edge_byte_[e] = byte[n];
    edge_to_[e] = static_cast<std::uint32_t>(n);
    if (parent[n] == 0) root_[byte[n]] = static_cast<std::uint32_t>(n);
  }

  // Failure links breadth first: a node's link is known before its children's.
  fail_.assign(nodes, 0);
  longest_ = std::move(ends);
  std::vector<std::uint32_t> queue;
  queue.reserve(nodes);
  queue.push_back(0);
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const std::uint32_t n = queue[q];
    for (std::uint32_t e = edge_begin_[n]; e < edge_begin_[n + 1]; ++e) {
      const std::uint32_t child = edge_to_[e];
      std::uint32_t f = 0;
      if (n != 0) {
        f = fail_[n];
        while (f != 0 && next(f, edge_byte_[e]) == 0) f = fail_[f];
        f = next(f, edge_byte_[e]);
      }
      fail_[child] = f;
      if (longest_[child] == 0) longest_[child] = longest_[f];
      queue.push_back(child);
    }
  }
}

std::uint32_t PatternSet::next(std::uint32_t node, unsigned char c) const {
  if (node == 0) return root_[c];
  // The hot loops index plain pointers.
  const unsigned char* bytes = edge_byte_.data();
  std::uint32_t lo = edge_begin_.data()[node];
  const std::uint32_t end = edge_begin_.data()[node + 1];
  for (std::uint32_t hi = end; lo < hi;) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (bytes[mid] < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < end && bytes[lo] == c ? edge_to_.data()[lo] : 0;
}

std::vector<Span> PatternSet::covered(std::string_view text) const {
  std::vector<Span> out;
  if (empty()) return out;
  const std::uint32_t* fail = fail_.data();
  const std::uint32_t* longest = longest_.data();
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::uint32_t to = next(at, c);
    while (to == 0 && at != 0) {
      at = fail[at];
      to = next(at, c);
    }
    at = to;
    // Of the matches ending here the longest holds the others.
    if (const std::uint32_t length = longest[at]) add_span(out, {i + 1 - length, i + 1});
  }
  return out;
}

}  // namespace qrb::instance
