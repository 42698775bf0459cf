#pragma once
// The program's own threads and what they do with a failure nobody else would hear of: every
// body runs caught, and what it threw becomes one line on standard error and in the sink the
// program installs (its application log). The thread then goes on with its next piece of work,
// or ends, and the program keeps running.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "qrb/platform/result.hpp"

namespace qrb::platform {

using LogSink = std::function<void(std::string_view level, std::string_view message)>;

// Where background lines go besides standard error; null: standard error only. Thread-safe.
void set_background_log(LogSink sink);
// One line at `level` ("ERROR", "WARN", …) to standard error and the installed sink.
void background_log(std::string_view level, std::string_view message) noexcept;

// Runs `body`. Whatever it throws is caught and logged as one ERROR line
// "<what>异常退出：<reason>" (the reason also into `reason` when given); answers whether it
// returned normally.
bool run_caught(std::string_view what, const std::function<void()>& body,
                std::string* reason = nullptr) noexcept;

// What a StopThread's body is told of its stop: it looks at the flag between pieces of work, or
// waits on it, and a stop wakes the wait at once.
class StopSignal {
 public:
  bool requested() const { return flag_.load(); }
  // The flag itself, for work that only looks at it.
  const std::atomic<bool>& flag() const { return flag_; }
  // Waits up to `ms` (nothing when 0 or less) or until the stop; true when it is asked.
  bool wait_for(std::int64_t ms) const;
  // Asks the stop and wakes every wait.
  void request();

 private:
  std::atomic<bool> flag_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable woken_;
};

// A named thread that runs until it is told to stop: its body watches or waits on the signal,
// stop() gives it and waits for the thread to end (also when the handle goes). The body runs
// caught.
class StopThread {
 public:
  using Body = std::function<void(const StopSignal& stop)>;

  StopThread() = default;
  // Fails with the system's text when the thread cannot be made. `name` keeps 15 bytes.
  static Result<StopThread, std::string> start(std::string name, Body body);

  StopThread(StopThread&&) noexcept = default;
  StopThread& operator=(StopThread&& other) noexcept;
  ~StopThread() { stop(); }

  // Thread-safe, and harmless when called again.
  void stop();
  // A thread was started and not yet joined by stop(): it may have ended its body already.
  bool joinable() const;

 private:
  struct State {
    std::mutex mu;  // stop() may come from two threads at once (an exit and the owner's end)
    StopSignal stop;
    std::thread thread;
  };
  std::unique_ptr<State> state_;
};

// Runs work(0) … work(count - 1) on at most `workers` threads, the caller's among them, each
// item taken by the next free worker. An item that throws is logged ("<what>异常退出：…") and
// the worker goes on with the next one. With fewer threads than asked for from the system, the
// ones there are do the work.
void for_each_bounded(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& work,
                      std::string_view what);

}  // namespace qrb::platform
