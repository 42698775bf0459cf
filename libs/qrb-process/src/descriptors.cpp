#include "descriptors.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <climits>

namespace qrb::process {

int descriptor_limit() {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > INT_MAX)
    return 1 << 20;  // the kernel's own ceiling for open descriptors
  return static_cast<int>(rl.rlim_cur);
}

void close_descriptors_from(int first, std::span<const int> keep, int limit, bool use_close_range) noexcept {
  // The kept ones in order, without repeats, on the stack: nothing may allocate after fork.
  int kept[kMaxKeptDescriptors];
  int count = 0;
  for (std::size_t i = 0; i < keep.size() && i < static_cast<std::size_t>(kMaxKeptDescriptors); ++i) {
    const int fd = keep[i];
    if (fd < first) continue;
    int at = count;
    while (at > 0 && kept[at - 1] > fd) --at;
    if (at > 0 && kept[at - 1] == fd) continue;
    for (int j = count; j > at; --j) kept[j] = kept[j - 1];
    kept[at] = fd;
    ++count;
  }
  if (use_close_range) {
    // close_range came with Linux 5.9; older kernels answer ENOSYS.
    bool ok = true;
    int from = first;
    for (int i = 0; i < count && ok; ++i) {
      if (kept[i] > from)
        ok = ::close_range(static_cast<unsigned>(from), static_cast<unsigned>(kept[i] - 1), 0) == 0;
      from = kept[i] + 1;
    }
    ok = ok && ::close_range(static_cast<unsigned>(from), ~0u, 0) == 0;
    if (ok) return;
  }
  int next = 0;
  for (int fd = first; fd < limit; ++fd) {
    if (next < count && kept[next] == fd) {
      ++next;
      continue;
    }
    ::close(fd);
  }
}

}  // namespace qrb::process
