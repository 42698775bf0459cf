#pragma once
// Ends the kernels' whole process groups when the program dies, the way a kill-on-close job
// takes every process of the job with it. The parent-death signal reaches only the kernel
// itself; processes the kernel started would survive it.
//
// A small keeper process holds one end of a socket pair whose other end lives only in the
// program. The program registers each group it starts and forgets it once it is gone; when
// that end closes (the program ended, however it ended), the keeper kills every group still
// registered and exits.
#include <sys/types.h>

#include <memory>
#include <mutex>

#include "qrb/platform/unique_fd.hpp"

namespace qrb::process {

class GroupKeeper {
 public:
  // Starts the keeper process; without one (fork failed) registering does nothing.
  static std::shared_ptr<GroupKeeper> start();
  ~GroupKeeper();
  GroupKeeper(const GroupKeeper&) = delete;
  GroupKeeper& operator=(const GroupKeeper&) = delete;

  void watch(pid_t group);
  void forget(pid_t group);

 private:
  GroupKeeper(int fd, pid_t keeper) : fd_(fd), keeper_(keeper) {}
  void send(char sign, pid_t group);

  std::mutex mu_;
  platform::UniqueFd fd_;
  pid_t keeper_ = -1;
};

}  // namespace qrb::process
