#pragma once
// Closing inherited descriptors in a freshly forked child, so nothing the program had open
// (pipes, sockets, log files) leaks into a kernel or keeps a reader waiting.
#include <span>

namespace qrb::process {

// The most descriptors one close may keep open.
inline constexpr int kMaxKeptDescriptors = 8;

// The highest descriptor number plus one that may be open; read before fork.
int descriptor_limit();

// Closes every descriptor from `first` up, except those in `keep` (negative ones and those past
// the first kMaxKeptDescriptors are ignored): with close_range when the kernel has it, else one
// by one below `limit`. Only async-signal-safe calls, so it may run between fork and exec.
// `use_close_range` false takes the second way (for tests).
void close_descriptors_from(int first, std::span<const int> keep, int limit,
                            bool use_close_range = true) noexcept;

// As above, keeping the one descriptor `keep` (-1 for none).
inline void close_descriptors_from(int first, int keep, int limit, bool use_close_range = true) noexcept {
  close_descriptors_from(first, std::span<const int>(&keep, 1), limit, use_close_range);
}

}  // namespace qrb::process
