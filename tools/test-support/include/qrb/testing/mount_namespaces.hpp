#pragma once
// Tests that run a program in a namespace through `ip netns exec` or `unshare -m` need private
// mount namespaces. A bare chroot whose root is not a mount point refuses them; there such tests
// are skipped with the reason instead of failing on the machine rather than the code.
#include <gtest/gtest.h>

#include <cstdlib>

namespace qrb::testkit {

inline bool mount_namespaces_work() {
  static const bool works = std::system("unshare -m --propagation private true >/dev/null 2>&1") == 0;
  return works;
}

}  // namespace qrb::testkit

#define QRB_SKIP_WITHOUT_MOUNT_NAMESPACES()                                             \
  do {                                                                                  \
    if (!::qrb::testkit::mount_namespaces_work())                                       \
      GTEST_SKIP() << "this machine refuses private mount namespaces (a bare chroot?)"; \
  } while (0)
