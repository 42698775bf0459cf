#pragma once
// Starts child programs from one long-lived thread. A child's parent-death signal follows the
// thread that forked it, so forking from short-lived caller threads would kill kernels early.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qrb/platform/result.hpp"
#include "qrb/process/group_keeper.hpp"

namespace qrb::process {

namespace fs = std::filesystem;

struct SpawnRequest {
  fs::path program;
  std::vector<std::string> args;  // without the program itself
  fs::path working_dir;
  int stdout_fd = -1;  // -1: /dev/null
  int stderr_fd = -1;
  std::vector<std::string> env_remove;  // names left out of the inherited environment
  // Descriptors opened by the caller (who keeps and closes them): the program file to run and
  // the folder to start in, used in place of `program` (then only the child's argv[0] and the
  // name in messages) and `working_dir`. Nothing on a path is looked up again in the child, so a
  // folder on the way swapped for a link after the caller's checks changes nothing. Neither
  // reaches the program: a program that is a `#!` script keeps its own file open (the
  // interpreter reads it through that descriptor).
  int program_fd = -1;
  int working_dir_fd = -1;
};

struct SpawnedChild {
  pid_t pid = 0;
  std::uint64_t start_ticks = 0;
  // Set when the child could not be given its own process group or its death signal.
  std::optional<std::string> group_error;
  // Watches the child's group for the program's death; the owner forgets it once it is gone.
  std::shared_ptr<GroupKeeper> keeper;
};

class Spawner {
 public:
  Spawner();
  // Children started here receive SIGKILL once the spawner thread ends: destroy the
  // spawner only after every child it started is gone or meant to die.
  ~Spawner();
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

  using SpawnResult = Result<SpawnedChild, std::string>;

  // Forks and execs on the spawner thread; a failure is the OS error text of the step that failed.
  SpawnResult spawn(const SpawnRequest& request);
  // Runs `work` on the spawner thread and waits for its answer; an exception it throws comes
  // back as a failure ("spawner failed: <what>") and the thread goes on serving.
  SpawnResult on_spawner_thread(const std::function<SpawnResult()>& work);

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::shared_ptr<GroupKeeper> keeper_;
  std::thread thread_;
};

}  // namespace qrb::process
