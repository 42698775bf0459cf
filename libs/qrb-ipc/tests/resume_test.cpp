// The resume of the last run beside the user, and the exit paths: what each leaves in the
// snapshot, and that a throw on the way is one logged line, never the end of the program.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "backend_fixture.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/ipc/last_running.hpp"
#include "qrb/kernel/probe_runner.hpp"
#include "qrb/platform/background.hpp"
#include "qrb/platform/ports.hpp"
#include "qrb/process/process_control.hpp"

namespace qrb::ipc {
namespace {

using namespace std::chrono_literals;

// Probes the kernel for real; an armed probe throws once instead.
class ThrowingProbes final : public kernel::ProbeRunner {
 public:
  Result<kernel::ProbeOutput, kernel::ProbeRunError> run(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args) override {
    if (armed.exchange(false)) throw std::runtime_error("the probe failed");
    return real_.run(program, args);
  }
  std::atomic<bool> armed{false};

 private:
  kernel::SpawnProbeRunner real_;
};

// The system's clock, whose monotonic reading throws while armed (a stop's wait reads it first).
class ThrowingClock final : public platform::Clock {
 public:
  std::int64_t now_unix_ms() const override { return platform::system_clock().now_unix_ms(); }
  std::int64_t monotonic_ms() const override {
    if (armed.load()) throw std::runtime_error("the clock failed");
    return platform::system_clock().monotonic_ms();
  }
  void sleep_ms(std::int64_t ms) override { platform::system_clock().sleep_ms(ms); }
  std::atomic<bool> armed{false};
};

class Resume : public testing::BackendTest {
 protected:
  Resume() {
    runtime_.probes = probes_;
    runtime_.clock = &clock_;
  }
  void SetUp() override {
    BackendTest::SetUp();
    platform::set_background_log([this](std::string_view level, std::string_view message) {
      std::lock_guard lk(log_mu_);
      log_.push_back(std::string(level) + " " + std::string(message));
    });
    auto s = backend_->lock();
    auto g = s->store.load_global();
    ASSERT_TRUE(g);
    g->resume_on_launch = true;
    ASSERT_TRUE(s->store.save_global(*g));
  }
  void TearDown() override {
    platform::set_background_log(nullptr);
    clock_.armed = false;
    BackendTest::TearDown();
  }

  std::string create(const std::string& name) {
    CreateInstanceInput in;
    in.name = name;
    in.secret = "team-secret";
    in.kind = config::InstanceKind::Relay;
    config::ListenersSection l;
    l.tcp = l.udp = testing::listener_port();
    in.listeners = l;
    auto v = create_instance(*backend_, in);
    EXPECT_TRUE(v) << v.error();
    return v ? v->id : std::string();
  }
  void queue(std::vector<std::string> ids) { backend_->lock()->resume_queue = std::move(ids); }
  bool running(const std::string& id) { return backend_->lock()->manager->is_running(id); }
  std::vector<std::string> snapshot_ids() {
    std::ifstream in(last_running_path(home_));
    auto snapshot = parse_last_running(std::string((std::istreambuf_iterator<char>(in)), {}));
    return snapshot ? snapshot->ids : std::vector<std::string>{"(no snapshot)"};
  }
  std::vector<std::string> log() {
    std::lock_guard lk(log_mu_);
    return log_;
  }
  std::vector<std::string> faults() {
    std::vector<std::string> out;
    for (const auto& t : event_texts())
      if (t.starts_with("warn fault") || t.starts_with("error fault")) out.push_back(t);
    return out;
  }

  std::shared_ptr<ThrowingProbes> probes_ = std::make_shared<ThrowingProbes>();
  ThrowingClock clock_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// What the user did to a queued instance stands; the resume starts and counts only the rest.
TEST_F(Resume, TheUsersWordTakesAQueuedInstanceOffTheQueue) {
  const auto started_then_stopped = create("started-then-stopped");
  const auto stopped = create("stopped");
  const auto removed = create("removed");
  const auto restarted = create("restarted");
  const auto already_running = create("already-running");
  const auto resumed = create("resumed");
  queue({started_then_stopped, stopped, removed, restarted, already_running, resumed});

  ASSERT_TRUE(start_instance(*backend_, started_then_stopped));
  ASSERT_TRUE(stop_instance(*backend_, started_then_stopped));
  (void)stop_instance(*backend_, stopped);  // not running yet: refused, and still the user's word
  ASSERT_TRUE(remove_instance(*backend_, removed));
  ASSERT_TRUE(restart_instance(*backend_, restarted));
  // Running and still queued (the resume's own start leaves the queue alone): not the resume's.
  const auto resumed_start = start_queued_instance(*backend_, already_running);
  ASSERT_TRUE(resumed_start && *resumed_start);
  EXPECT_EQ(backend_->lock()->resume_queue, (std::vector<std::string>{already_running, resumed}));

  const std::atomic<bool> go_on{false};
  resume_queued(*backend_, go_on);
  EXPECT_FALSE(running(started_then_stopped));
  EXPECT_FALSE(running(stopped));
  EXPECT_TRUE(running(restarted));
  EXPECT_TRUE(running(already_running));
  EXPECT_TRUE(running(resumed));
  EXPECT_TRUE(backend_->lock()->resume_queue.empty());
  EXPECT_TRUE(faults().empty()) << faults().front();
  EXPECT_EQ(event_texts().back(), "info lifecycle system 已恢复上次运行的 1 个实例");
}

// The user's stop that comes after the resume picked an instance, while another start of it still
// settled, is the last word: the resume, waiting for that start, does not start it after.
TEST_F(Resume, AStopAfterTheResumesPickLeavesTheInstanceStopped) {
  const auto user_started = create("user-started");
  const auto picked = create("picked");
  ASSERT_TRUE(start_instance(*backend_, user_started));
  queue({user_started, picked});
  // Another start of it still settling, which the resume's start waits for.
  std::optional<instance::TransitionScope> settling;
  {
    auto s = backend_->lock();
    auto c = s->manager->load_instance_config(picked);
    ASSERT_TRUE(c);
    settling.emplace(*s->manager, picked, s->manager->compute_status(*c));
  }
  const std::atomic<bool> go_on{false};
  std::thread resume([&] { resume_queued(*backend_, go_on); });
  // The pick drops the running one from the queue under the same lock.
  for (int i = 0; i < 1000 && backend_->lock()->resume_queue.size() != 1; ++i)
    std::this_thread::sleep_for(2ms);
  EXPECT_EQ(backend_->lock()->resume_queue, std::vector<std::string>{picked});
  {
    // It settles with no wake-up: the resume finds it at its next look, after the user's stop.
    auto s = backend_->lock();
    settling.reset();
  }
  (void)stop_instance(*backend_, picked);  // not running: refused, and still the user's word
  resume.join();
  EXPECT_FALSE(running(picked));
  EXPECT_TRUE(backend_->lock()->resume_queue.empty());
  EXPECT_TRUE(faults().empty()) << faults().front();
  for (const auto& t : event_texts()) EXPECT_EQ(t.find("已恢复上次运行"), std::string::npos) << t;
}

// A quit followed at once by the next run: the exit asks to end only once its kernels are gone
// and their control ports bind again as a kernel binds them (the control tool's connections may
// still wait in TIME_WAIT there), so the next run's resume starts every one without a fault.
TEST_F(Resume, AQuickRestartAfterTheQuitResumesEveryInstance) {
  std::vector<std::string> ids;
  for (const char* name : {"first", "second", "third"}) {
    ids.push_back(create(name));
    ASSERT_TRUE(start_instance(*backend_, ids.back()));
  }
  std::vector<ProcessInfo> ran;
  auto views = list_instances(*backend_);
  ASSERT_TRUE(views);
  for (const auto& v : *views)
    if (v.running) ran.push_back(*v.running);
  ASSERT_EQ(ran.size(), ids.size());
  for (const auto& id : ids) ASSERT_TRUE(instance_detail(*backend_, id));  // the control tool asks each
  bool asked_to_end = false;
  stop_all_and_exit(backend_.get(),
                    {nullptr, [&](int) {
                       asked_to_end = true;
                       for (const auto& r : ran) {
                         EXPECT_FALSE(process::is_pid_alive(r.pid)) << r.pid;
                         EXPECT_TRUE(platform::can_bind(SOCK_STREAM, INADDR_LOOPBACK, r.rpc_port))
                             << r.rpc_port;
                       }
                     }});
  EXPECT_TRUE(asked_to_end);
  backend_.reset();
  backend_ = init();
  ASSERT_TRUE(backend_);
  const std::atomic<bool> go_on{false};
  resume_queued(*backend_, go_on);
  for (const auto& id : ids) EXPECT_TRUE(running(id)) << id;
  EXPECT_TRUE(faults().empty()) << faults().front();
  EXPECT_EQ(event_texts().back(), "info lifecycle system 已恢复上次运行的 3 个实例");
}

// A start that throws inside the resume thread is logged; the thread goes on with the next one.
TEST_F(Resume, AStartThatThrowsIsLoggedAndTheNextOneStillStarts) {
  const auto first = create("first");
  const auto second = create("second");
  queue({first, second});
  probes_->armed = true;
  std::shared_ptr<SharedBackend> shared = std::move(backend_);
  auto resume = start_resume(shared);
  ASSERT_TRUE(resume) << resume.error();
  for (int i = 0; i < 300 && !shared->lock()->resume_queue.empty(); ++i) std::this_thread::sleep_for(20ms);
  (*resume)->stop();
  {
    auto s = shared->lock();
    EXPECT_TRUE(s->resume_queue.empty());
    EXPECT_FALSE(s->manager->is_running(first));
    EXPECT_TRUE(s->manager->is_running(second));
    EXPECT_FALSE(s->manager->in_transition(first));
  }
  EXPECT_EQ(log(), std::vector<std::string>{"ERROR 恢复实例 " + first + " 异常退出：the probe failed"});
  const auto texts = event_texts();
  EXPECT_EQ(faults(), std::vector<std::string>{"warn fault first 恢复上次运行的实例失败：B1900 内部错误"});
  EXPECT_EQ(texts.back(), "info lifecycle system 已恢复上次运行的 1 个实例");
  // The program goes on: the instance whose start threw starts now.
  EXPECT_TRUE(start_instance(*shared, first));
  backend_ = nullptr;
  stop_all_and_exit(shared.get(), {});
}

// The elevated restart leaves its kernels to end with the program: its exit records them and
// the queued ones for the successor, and no later exit path overwrites that record.
TEST_F(Resume, TheElevatedRestartsExitRecordsTheRunningAndTheQueued) {
  const auto user_started = create("user-started");
  const auto queued_a = create("queued-a");
  const auto queued_b = create("queued-b");
  const auto idle = create("idle");
  ASSERT_TRUE(start_instance(*backend_, user_started));
  queue({queued_a, queued_b});
  bool resume_stopped = false, flag = false;
  int code = -1;
  snapshot_and_exit(backend_.get(),
                    {[&] { flag = true; }, [&](int c) { code = c; }, [&] { resume_stopped = true; }});
  EXPECT_TRUE(resume_stopped);
  EXPECT_TRUE(flag);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(snapshot_ids(), sorted({user_started, queued_a, queued_b}));
  EXPECT_TRUE(running(user_started));  // left to end with the program

  // The shell's end writes the snapshot too, and the quit's stops come after: the record stays.
  take_exit_snapshot(*backend_);
  stop_all_and_exit(backend_.get(), {});
  EXPECT_FALSE(running(user_started));
  EXPECT_EQ(snapshot_ids(), sorted({user_started, queued_a, queued_b}));
  (void)idle;
}

// A stop that throws inside the exit's workers is logged; the others stop and the exit exits.
TEST_F(Resume, AStopThatThrowsAtTheExitIsLoggedAndTheProgramStillExits) {
  const auto first = create("first");
  const auto second = create("second");
  ASSERT_TRUE(start_instance(*backend_, first));
  ASSERT_TRUE(start_instance(*backend_, second));
  clock_.armed = true;
  bool flag = false;
  int code = -1;
  stop_all_and_exit(backend_.get(), {[&] { flag = true; }, [&](int c) { code = c; }});
  clock_.armed = false;
  EXPECT_TRUE(flag);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(snapshot_ids(), sorted({first, second}));
  const auto lines = log();
  ASSERT_EQ(lines.size(), 2u) << lines.front();
  for (const auto& l : lines) EXPECT_EQ(l, "ERROR 退出前停止实例异常退出：the clock failed");
  EXPECT_FALSE(backend_->lock()->manager->in_transition(first));
}

}  // namespace
}  // namespace qrb::ipc
