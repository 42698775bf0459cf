// The spawner thread's own robustness: exceptions come back as failures, and descriptors the
// program holds never reach a child, with or without close_range.
#include "qrb/process/spawner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "descriptors.hpp"

namespace qrb::process {
namespace {

TEST(SpawnerThread, AnExceptionInAJobIsTheCallersFailureAndTheThreadGoesOn) {
  Spawner spawner;
  auto thrown = spawner.on_spawner_thread([]() -> Spawner::SpawnResult { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "spawner failed: boom");
  auto odd = spawner.on_spawner_thread([]() -> Spawner::SpawnResult { throw 7; });
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "spawner failed: unknown exception");

  auto child = spawner.spawn({.program = "/bin/true"});
  ASSERT_TRUE(child) << child.error();
  int status = 0;
  ASSERT_EQ(::waitpid(child->pid, &status, 0), child->pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// In a forked child: opens descriptors without close-on-exec, closes from 3 keeping one, or
// several (out of order, repeated, neighbours, none given), and answers through its exit code
// whether exactly the kept ones survived.
int closes_all_but_the_kept(bool use_close_range) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int a = ::open("/dev/null", O_RDONLY);
    int keep = ::open("/dev/null", O_RDONLY);
    int b = ::open("/dev/null", O_RDONLY);
    int high = ::fcntl(a, F_DUPFD, 900);
    close_descriptors_from(3, keep, descriptor_limit(), use_close_range);
    bool ok = ::fcntl(keep, F_GETFD) >= 0 && ::fcntl(0, F_GETFD) >= 0;
    for (int fd : {a, b, high}) ok = ok && ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    int c = ::fcntl(keep, F_DUPFD, 500);
    int keep_high = ::fcntl(keep, F_DUPFD, 700);
    int keep_next = ::fcntl(keep, F_DUPFD, keep_high + 1);
    int d = ::fcntl(keep, F_DUPFD, 600);
    const int several[] = {keep_next, -1, keep_high, keep_next};
    close_descriptors_from(3, several, descriptor_limit(), use_close_range);
    for (int fd : {keep_high, keep_next}) ok = ok && ::fcntl(fd, F_GETFD) >= 0;
    for (int fd : {keep, c, d}) ok = ok && ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    close_descriptors_from(3, std::span<const int>(), descriptor_limit(), use_close_range);
    for (int fd : {keep_high, keep_next}) ok = ok && ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    ok = ok && ::fcntl(0, F_GETFD) >= 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SpawnerThread, InheritedDescriptorsAreClosedWithAndWithoutCloseRange) {
  EXPECT_EQ(closes_all_but_the_kept(true), 0);
  EXPECT_EQ(closes_all_but_the_kept(false), 0);
}

}  // namespace
}  // namespace qrb::process
