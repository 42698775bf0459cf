#pragma once
// A fixed table of exact names. A lookup compares the length first, and a name shorter than the
// table's shortest or longer than its longest is unknown at once.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace qrb::ipc {

template <class Id, std::size_t N>
class NameTable {
 public:
  using Rows = std::array<std::pair<std::string_view, Id>, N>;

  constexpr explicit NameTable(const Rows& rows) : rows_(rows) {
    for (const auto& r : rows_) {
      shortest_ = std::min(shortest_, r.first.size());
      longest_ = std::max(longest_, r.first.size());
    }
  }

  constexpr std::optional<Id> find(std::string_view name) const {
    if (name.size() < shortest_ || name.size() > longest_) return std::nullopt;
    for (const auto& [n, id] : rows_)
      if (n.size() == name.size() && n == name) return id;
    return std::nullopt;
  }

  constexpr std::size_t size() const { return N; }

 private:
  Rows rows_;
  std::size_t shortest_ = static_cast<std::size_t>(-1);
  std::size_t longest_ = 0;
};

}  // namespace qrb::ipc
