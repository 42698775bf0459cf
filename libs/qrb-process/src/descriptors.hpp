#pragma once
// Closing inherited descriptors in a freshly forked child, so nothing the program had open
// (pipes, sockets, log files) leaks into a kernel or keeps a reader waiting.

namespace qrb::process {

// The highest descriptor number plus one that may be open; read before fork.
int descriptor_limit();

// Closes every descriptor from `first` up, except `keep` (-1 for none): with close_range when
// the kernel has it, else one by one below `limit`. Only async-signal-safe calls, so it may run
// between fork and exec. `use_close_range` false takes the second way (for tests).
void close_descriptors_from(int first, int keep, int limit, bool use_close_range = true) noexcept;

}  // namespace qrb::process
