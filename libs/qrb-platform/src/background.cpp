/*
 * Runs work on threads so that an exception in it is logged instead of ending the process.
 * StopThread pairs a thread with a StopSignal that its body receives; stop() raises the signal and
 * joins. for_each_bounded spreads numbered items over short-lived threads. Both pass the work
 * through run_caught, which reports to standard error and the installed sink.
 */
#include "qrb/platform/background.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>
#include <vector>

namespace qrb::platform {
namespace {

std::mutex sink_mu;
LogSink& sink() {
  static LogSink installed;
  return installed;
}

}  // namespace

void set_background_log(LogSink s) {
  std::lock_guard lk(sink_mu);
  sink() = std::move(s);
}

void background_log(std::string_view level, std::string_view message) noexcept {
  std::fprintf(stderr, "[quorbel] %.*s\n", static_cast<int>(message.size()), message.data());
  try {
    // The sink runs with this lock held, so it must not log through here or replace itself.
    std::lock_guard lk(sink_mu);
    if (sink()) sink()(level, message);
  } catch (...) {
    // The log itself failed; standard error already has the line.
  }
}

bool run_caught(std::string_view what, const std::function<void()>& body, std::string* reason) noexcept {
  std::string why;
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "unknown failure";
  }
  try {
    background_log("ERROR", std::string(what) + "异常退出：" + why);
    if (reason) *reason = std::move(why);
  } catch (...) {
    // No memory even for the line: the thread still carries on.
  }
  return false;
}

bool StopSignal::wait_for(std::int64_t ms) const {
  if (ms <= 0) return requested();
  std::unique_lock lk(mu_);
  // True once a stop is requested, false when the time runs out; the predicate absorbs spurious
  // wakes.
  return woken_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return requested(); });
}

void StopSignal::request() {
  {
    // Under the wait's lock, so a waiter between its look at the flag and its sleep still wakes.
    std::lock_guard lk(mu_);
    flag_.store(true);
  }
  woken_.notify_all();
}

StopThread& StopThread::operator=(StopThread&& other) noexcept {
  if (this != &other) {
    // The old thread still uses the old State, so it is joined before that is freed.
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

Result<StopThread, std::string> StopThread::start(std::string name, Body body) {
  StopThread handle;
  handle.state_ = std::make_unique<State>();
  // The State lives on the heap, so this pointer stays good when the handle is moved.
  State* state = handle.state_.get();
  try {
    state->thread = std::thread([state, name = std::move(name), body = std::move(body)] {
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      run_caught("线程 " + name + " ", [&] { body(state->stop); });
    });
  } catch (const std::system_error& e) {
    return fail(std::string(e.what()));
  }
  return handle;
}

void StopThread::stop() {
  if (!state_) return;
  // Held through the join, so a second caller returns only after the thread has ended. The body
  // must not stop its own handle: a thread cannot join itself.
  std::lock_guard lk(state_->mu);
  state_->stop.request();
  if (state_->thread.joinable()) state_->thread.join();
}

bool StopThread::joinable() const { return state_ && state_->thread.joinable(); }

void for_each_bounded(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& work,
                      std::string_view what) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // fetch_add hands out each index once, and an item that throws does not keep the others from
    // running.
    for (std::size_t i; (i = next.fetch_add(1)) < count;) run_caught(what, [&] { work(i); });
  };
  std::vector<std::thread> helpers;
  // The calling thread counts as a worker: 10 items and 4 workers ask for 3 helpers, 3 items and 8
  // workers for 2, and 0 workers for none.
  const std::size_t wanted = std::min(count, std::max<std::size_t>(workers, 1));
  for (std::size_t w = 1; w < wanted; ++w) {
    try {
      helpers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer helpers; this thread still works through the list
    }
  }
  worker();
  for (auto& t : helpers) t.join();
}

}  // namespace qrb::platform
