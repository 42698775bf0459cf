#pragma once
// Kernel version texts: one normal form, and the ordering every version list uses.
#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/kernel/kernel_error.hpp"

namespace qrb::kernel {

// Trimmed, at most 32 bytes, dot-separated decimal u64 parts, padded to three parts.
KernelResult<std::string> normalize_version(std::string_view text);

// Part-wise numeric comparison; missing or unreadable parts count as 0.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

// Stable sort, newest first; `version_of` reads the version text of an element.
template <class T, class F>
void sort_newest_first(std::vector<T>& items, F version_of);

}  // namespace qrb::kernel

#include <algorithm>

template <class T, class F>
void qrb::kernel::sort_newest_first(std::vector<T>& items, F version_of) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    return compare_versions(version_of(a), version_of(b)) == std::strong_ordering::greater;
  });
}
