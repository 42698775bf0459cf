/*
 * Checks that a UniqueFd owns its descriptor alone: moves hand it on without closing it, scope
 * exit or close() ends it, and release() leaves it open for the caller.
 */
#include "qrb/platform/unique_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace qrb::platform {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhetherDroppedMovedOrReleased) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd a(raw);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), raw);
    UniqueFd c;
    c = std::move(b);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd kept(raw);
    EXPECT_EQ(kept.release(), raw);
  }
  EXPECT_TRUE(is_open(raw));
  UniqueFd closing(raw);
  EXPECT_EQ(closing.close(), 0);
  EXPECT_FALSE(is_open(raw));
  // A second close() has nothing left to close and still reports 0.
  EXPECT_EQ(closing.close(), 0);
}

}  // namespace
}  // namespace qrb::platform
