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

void close_descriptors_from(int first, int keep, int limit, bool use_close_range) noexcept {
  if (use_close_range) {
    // close_range came with Linux 5.9; older kernels answer ENOSYS.
    bool ok = true;
    if (keep < first) {
      ok = ::close_range(static_cast<unsigned>(first), ~0u, 0) == 0;
    } else {
      if (keep > first)
        ok = ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0) == 0;
      ok = ok && ::close_range(static_cast<unsigned>(keep + 1), ~0u, 0) == 0;
    }
    if (ok) return;
  }
  for (int fd = first; fd < limit; ++fd)
    if (fd != keep) ::close(fd);
}

}  // namespace qrb::process
