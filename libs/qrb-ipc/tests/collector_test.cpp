// One sampling pass after another with the stand-in kernel: the events in order, cool-downs,
// a lost and recovered control plane, a kernel that dies and is restarted, and the thread.
#include "qrb/ipc/collector.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <thread>

#include "monitor_fixture.hpp"
#include "qrb/instance/core_doc.hpp"
#include "qrb/instance/kernel_stamp.hpp"
#include "qrb/ipc/monitor_queries.hpp"
#include "qrb/kernel/kernel_store.hpp"
#include "qrb/kernel/manifest.hpp"
#include "qrb/platform/unique_fd.hpp"
#include "qrb/process/kernel_command.hpp"
#include "qrb/process/kernel_launch.hpp"
#include "qrb/process/process_control.hpp"
#include "qrb/testing/ports.hpp"

namespace qrb::ipc {
namespace {

using testing::MonitorTest;

std::vector<std::string> kinds(const std::vector<BackendEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(std::string(e.kind()));
  return out;
}

using Strings = std::vector<std::string>;

class Collector : public MonitorTest {};

TEST_F(Collector, PassesReportChangesInOrderThroughLossAndRecovery) {
  const auto id = start("office");
  ASSERT_FALSE(HasFailure());
  const auto entries_after_start = event_texts().size();
  EXPECT_TRUE(sample_instances(*backend_).empty());  // within the cool-down of its start
  clock_.advance(3000);

  auto first = sample_instances(*backend_);
  EXPECT_EQ(kinds(first), (Strings{"topology", "metrics"}));
  const auto& tick = std::get<MetricsEvent>(first[1].body).sample;
  EXPECT_EQ(tick.traffic_source, TrafficSource::Stats);
  EXPECT_EQ(tick.tick.tx_bytes, 4231100u);
  EXPECT_FALSE(backend_->lock()->poll_cooldowns.contains(id));
  EXPECT_EQ(kinds(sample_instances(*backend_)), (Strings{"metrics"}));  // nothing new about the peers

  cli_->fail_with(rpc::RpcError::timeout(800));
  auto lost = sample_instances(*backend_);
  ASSERT_EQ(kinds(lost), (Strings{"instance", "fault"}));
  EXPECT_EQ(std::get<InstanceEvent>(lost[0].body).view.health, Health::Degraded);
  EXPECT_EQ(std::get<FaultEvent>(lost[1].body).error.code, "E4001");
  EXPECT_EQ(kinds(sample_instances(*backend_)), (Strings{"fault"}));  // the same loss: no new entry

  cli_->fail_with(std::nullopt);
  auto back = sample_instances(*backend_);
  ASSERT_EQ(kinds(back), (Strings{"instance", "metrics"}));
  EXPECT_EQ(std::get<InstanceEvent>(back[0].body).view.health, Health::Healthy);
  EXPECT_EQ(backend_->lock()->metric_histories.at(id).iter().size(), 3u);

  const auto texts = event_texts();
  EXPECT_EQ(
      Strings(texts.begin() + static_cast<std::ptrdiff_t>(entries_after_start), texts.end()),
      (Strings{"error fault office E4001 控制面无响应，正在重试", "warn fault office 控制面失联，RPC 无响应",
               "info fault office 采样恢复，控制面可读", "info fault office 控制面已恢复"}));
}

TEST_F(Collector, AKernelThatDiesIsRestartedAfterItsBackoffAndCoolsDown) {
  const auto id = start("crashy");
  ASSERT_FALSE(HasFailure());
  clock_.advance(3000);
  ASSERT_EQ(kinds(sample_instances(*backend_)), (Strings{"topology", "metrics"}));
  const auto old_pid = pid_of(id);
  ASSERT_EQ(::kill(static_cast<pid_t>(old_pid), SIGKILL), 0);
  auto exited = [&] {
    auto s = backend_->lock();
    return s->manager->processes().empty() ||
           process::has_exited(s->manager->processes().begin()->second.child).has_value();
  };
  for (int i = 0; i < 100 && !exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  auto died = sample_instances(*backend_);
  ASSERT_EQ(kinds(died), (Strings{"instance"}));
  EXPECT_EQ(std::get<InstanceEvent>(died[0].body).view.status.state, InstanceState::Starting);
  {
    auto s = backend_->lock();
    EXPECT_FALSE(s->metric_histories.contains(id));
    EXPECT_TRUE(s->poll_cooldowns.contains(id));
  }
  const int calls = cli_->calls();
  EXPECT_TRUE(sample_instances(*backend_).empty());  // waiting for the restart: not polled
  EXPECT_EQ(cli_->calls(), calls);

  clock_.advance(60'000);
  auto restarted = sample_instances(*backend_);
  ASSERT_EQ(kinds(restarted), (Strings{"instance"}));
  EXPECT_EQ(std::get<InstanceEvent>(restarted[0].body).view.status.state, InstanceState::Running);
  EXPECT_NE(pid_of(id), old_pid);
  EXPECT_TRUE(sample_instances(*backend_).empty());  // cooling down after the restart
  clock_.advance(3000);
  EXPECT_EQ(kinds(sample_instances(*backend_)), (Strings{"topology", "metrics"}));
  const auto texts = event_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "info lifecycle crashy 运行中 → 启动中"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "info lifecycle crashy 启动中 → 运行中"), texts.end());
}

TEST_F(Collector, PeerChangesSeenByAQueryReachTheNextTopologyEvent) {
  const auto id = start("queried");
  ASSERT_FALSE(HasFailure());
  clock_.advance(3000);
  auto topo = instance_topology(*backend_, id);
  ASSERT_TRUE(topo) << topo.error();
  EXPECT_FALSE(topo->diff.upserts.empty());
  auto pass = sample_instances(*backend_);
  ASSERT_EQ(kinds(pass), (Strings{"topology", "metrics"}));
  EXPECT_EQ(std::get<TopologyEvent>(pass[0].body).diff.upserts.size(), topo->diff.upserts.size());
  EXPECT_EQ(kinds(sample_instances(*backend_)), (Strings{"metrics"}));
}

// A kernel this run started is sampled from what its start recorded: a pass over seven of them
// reads no profile and no kernel manifest, and the stored instances that do not run cost nothing.
TEST_F(Collector, APassOverRunningKernelsReadsNoProfileAndNoManifest) {
  Strings ids;
  for (int i = 0; i < 7; ++i) ids.push_back(start("office-" + std::to_string(i)));
  for (int i = 0; i < 12; ++i) create("idle-" + std::to_string(i));
  ASSERT_FALSE(HasFailure());
  std::sort(ids.begin(), ids.end());
  clock_.advance(3000);
  ASSERT_EQ(kinds(sample_instances(*backend_)).size(), 14u);    // topology and metrics of each
  const config::ConfigStore counted = backend_->lock()->store;  // shares the read counter
  const auto profiles = counted.profile_reads();
  const auto manifests = kernel::manifest_reads();
  const int calls = cli_->calls();
  EXPECT_EQ(kinds(sample_instances(*backend_)), Strings(7, "metrics"));
  EXPECT_EQ(counted.profile_reads() - profiles, 0u);
  EXPECT_EQ(kernel::manifest_reads() - manifests, 0u);
  EXPECT_EQ(cli_->calls() - calls, 14);  // peers and counters of each
  EXPECT_EQ(backend_->lock()->manager->running_instance_ids(), ids);
}

// Each new run is sampled through its own record: after a stop and a start that moved the
// instance to another port (another kernel took the old one), and after a crash restart that
// found its old port taken.
TEST_F(Collector, ANewRunIsSampledAtItsNewPort) {
  auto port_of = [&](const std::string& id) {
    auto s = backend_->lock();
    auto info = s->manager->process_info(id);
    return info ? info->rpc_port : std::uint16_t{0};
  };
  auto sampled_ports = [&] {
    (void)cli_->take_ports();
    const auto pass = kinds(sample_instances(*backend_));
    EXPECT_TRUE(!pass.empty() && pass.back() == "metrics") << ::testing::PrintToString(pass);
    return cli_->take_ports();
  };
  const auto id = start("moving");
  ASSERT_FALSE(HasFailure());
  clock_.advance(3000);
  const std::uint16_t first = port_of(id);
  EXPECT_EQ(sampled_ports(), (std::vector<std::uint16_t>{first, first}));

  ASSERT_TRUE(stop_instance(*backend_, id));
  const auto other = start("other");  // takes the freed port: an old record would sample it
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(port_of(other), first);
  ASSERT_TRUE(start_instance(*backend_, id));
  const std::uint16_t second = port_of(id);
  ASSERT_NE(second, first);
  ASSERT_TRUE(stop_instance(*backend_, other));
  clock_.advance(3000);
  EXPECT_EQ(sampled_ports(), (std::vector<std::uint16_t>{second, second}));

  auto restarted = restart_instance(*backend_, id);
  ASSERT_TRUE(restarted) << restarted.error();
  clock_.advance(3000);
  const std::uint16_t third = port_of(id);
  EXPECT_EQ(sampled_ports(), (std::vector<std::uint16_t>{third, third}));

  // The kernel dies; while its restart waits, something else listens on its port.
  ASSERT_EQ(::kill(static_cast<pid_t>(pid_of(id)), SIGKILL), 0);
  auto exited = [&] {
    auto s = backend_->lock();
    auto p = s->manager->processes().find(id);
    return p == s->manager->processes().end() || process::has_exited(p->second.child).has_value();
  };
  for (int i = 0; i < 100 && !exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(kinds(sample_instances(*backend_)), (Strings{"instance"}));
  const platform::UniqueFd squatter(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  ::setsockopt(squatter.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(third);
  ASSERT_EQ(::bind(squatter.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(squatter.get(), 8), 0);
  clock_.advance(60'000);
  ASSERT_EQ(kinds(sample_instances(*backend_)), (Strings{"instance"}));  // restarted
  const std::uint16_t fourth = port_of(id);
  ASSERT_NE(fourth, third);
  clock_.advance(3000);
  EXPECT_EQ(sampled_ports(), (std::vector<std::uint16_t>{fourth, fourth}));
}

struct QueueSink : EventSink {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> payloads;
  bool emit(std::string_view, const std::string& payload) override {
    std::lock_guard lock(mu);
    payloads.push_back(payload);
    cv.notify_all();
    return true;
  }
};

TEST_F(Collector, TheThreadForwardsBatchesAndFlushesWhatIsPendingWhenStopped) {
  start("threaded");
  ASSERT_FALSE(HasFailure());
  clock_.advance(3000);
  auto sink = std::make_shared<QueueSink>();
  auto handle = start_collector(*backend_, 20, 100'000, sink);  // a window that never passes
  ASSERT_TRUE(handle) << handle.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(sink->payloads.empty());
  handle->stop();
  ASSERT_EQ(sink->payloads.size(), 2u);  // coalesced: one topology, one metrics
  EXPECT_TRUE(sink->payloads[0].starts_with(R"({"kind":"topology")"));
  EXPECT_TRUE(sink->payloads[1].starts_with(R"({"kind":"metrics")"));

  auto quick = start_collector(*backend_, 0, 0, sink);  // raised to 20 ms and 1 ms
  ASSERT_TRUE(quick);
  std::unique_lock lock(sink->mu);
  EXPECT_TRUE(sink->cv.wait_for(lock, std::chrono::seconds(10), [&] { return sink->payloads.size() > 2; }));
}

// Between its turns the thread sleeps until the next pass or the release of the pending batch:
// with nothing running it wakes once a pass, with a kernel sampled each pass twice (the pass, then
// its batch's release), and a stop wakes it at once however far the next pass is.
TEST_F(Collector, TheThreadWakesOnlyForItsPassesAndBatches) {
  struct Case {
    bool with_kernel;
    std::int64_t interval_ms;
    int most_wakes_per_pass;
  } cases[] = {{false, 100, 1}, {true, 300, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.with_kernel ? "a kernel sampled" : "nothing running");
    if (c.with_kernel) {
      start("sampled");
      ASSERT_FALSE(HasFailure());
      clock_.advance(3000);
    }
    auto sink = std::make_shared<QueueSink>();
    platform::StopSignal stop;
    std::atomic<int> wakes{0};
    const auto began = std::chrono::steady_clock::now();
    std::thread loop([&] {
      run_collector(
          *backend_, c.interval_ms, 50, *sink,
          [&](std::int64_t ms) {
            const bool stopping = stop.wait_for(ms);
            if (ms > 0) ++wakes;
            return stopping;
          },
          clock_);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const auto asked = std::chrono::steady_clock::now();
    stop.request();
    loop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    const auto ran_ms = std::chrono::duration_cast<std::chrono::milliseconds>(asked - began).count();
    const int passes = static_cast<int>(ran_ms / c.interval_ms) + 1;
    EXPECT_LE(wakes.load(), passes * c.most_wakes_per_pass + 1) << "over " << ran_ms << " ms";
    if (c.with_kernel) {
      std::lock_guard lock(sink->mu);
      EXPECT_GE(sink->payloads.size(), 2u);  // the passes did sample
    }
  }

  auto sink = std::make_shared<QueueSink>();
  auto far = start_collector(*backend_, 100'000, kCollectorWindowMs, sink);
  ASSERT_TRUE(far) << far.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto asked = std::chrono::steady_clock::now();
  far->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
}

// Instances whose kernels an earlier run left running: the backend ends, the kernels are started
// as its start would have (their profiles and stamps recording them), and a new backend comes up.
class EarlierRun : public Collector {
 protected:
  std::vector<std::string> leave_running(const std::vector<std::string>& names) {
    std::vector<std::string> ids;
    for (const auto& name : names) ids.push_back(create(name));
    backend_.reset();
    const config::ConfigStore store(home_);
    auto kernel = kernel::load_installed_kernel(kernel::KernelStore(store.kernels_dir()), "2.6.4");
    EXPECT_TRUE(kernel) << kernel.error();
    for (const auto& id : ids) {
      auto c = store.load_instance(id);
      EXPECT_TRUE(c) << c.error();
      if (!c || !kernel) break;
      auto core = store.write_core_config(*c, "team-secret", instance::build_core_doc);
      EXPECT_TRUE(core) << core.error();
      const auto log = store.instance_logs_dir(id) / "core-earlier.log";
      const std::uint16_t rpc = testkit::ephemeral_port();
      auto kp =
          process::spawn_kernel(spawner_,
                                process::build_kernel_command({id, c->kind, &*kernel, core.value_or(""), log,
                                                               config::instance_hostname(*c), rpc}),
                                rpc);
      EXPECT_TRUE(kp) << kp.error();
      if (!kp) break;
      c->runtime.pid = kp->child.pid();
      c->runtime.rpc_port = rpc;
      EXPECT_TRUE(store.save_instance(*c));
      EXPECT_TRUE(instance::record_kernel_stamp(store, id, {kp->child.pid(), kp->child.start_ticks()}));
      left_.push_back(std::move(*kp));
    }
    backend_ = init();
    return ids;
  }
  void kill_left(std::size_t i) {
    ASSERT_EQ(::kill(static_cast<pid_t>(left_.at(i).child.pid()), SIGKILL), 0);
  }

  process::Spawner spawner_;  // the earlier run's, for the kernels it left
  std::vector<process::KernelProcess> left_;
};

// A kernel an earlier run left running is found by the first pass and watched from then on like
// one this run started: killed by a signal, its end is told within a pass and it is restarted as a
// crashed kernel is; stopped by the user, it stays stopped.
TEST_F(EarlierRun, AKernelOfAnEarlierRunIsWatchedLikeOneOfThisRuns) {
  const auto ids = leave_running({"left-crashing", "left-stopping"});
  ASSERT_FALSE(HasFailure());
  const std::string& crashing = ids[0];
  const std::string& stopping = ids[1];
  auto& left = left_;

  auto sink = std::make_shared<QueueSink>();
  auto handle = start_collector(*backend_, kCollectorIntervalMs, kCollectorWindowMs, sink);
  ASSERT_TRUE(handle) << handle.error();
  auto until = [](std::chrono::milliseconds most, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + most;
    while (!done() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  auto shown_running = [&](const std::string& id) {
    auto s = backend_->lock();
    auto seen = s->last_statuses.find(id);
    return seen != s->last_statuses.end() && seen->second.state == InstanceState::Running;
  };
  ASSERT_TRUE(
      until(std::chrono::seconds(10), [&] { return shown_running(crashing) && shown_running(stopping); }));
  EXPECT_EQ(backend_->lock()->manager->adopted_kernels().size(), 2u);

  // Told as a crash: the status moves on to the restart's "starting".
  auto crash_told = [&] {
    std::lock_guard lock(sink->mu);
    return std::any_of(sink->payloads.begin(), sink->payloads.end(), [&](const std::string& p) {
      return p.starts_with(R"({"kind":"instance")") &&
             p.find(R"("id":")" + crashing + '"') != std::string::npos &&
             p.find(R"("state":"starting")") != std::string::npos;
    });
  };
  ASSERT_FALSE(crash_told());
  kill_left(0);
  EXPECT_TRUE(until(std::chrono::seconds(2), crash_told)) << "no status change within 2 s of the kill";

  auto stopped = stop_instance(*backend_, stopping);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_FALSE(process::is_pid_alive(left[1].child.pid()));

  // The crashed one is started again after its backoff, now as a kernel of this run.
  EXPECT_TRUE(until(std::chrono::seconds(10),
                    [&] { return backend_->lock()->manager->processes().contains(crashing); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  handle->stop();
  {
    auto s = backend_->lock();
    EXPECT_TRUE(s->manager->adopted_kernels().empty());
    EXPECT_FALSE(s->manager->processes().contains(stopping));
    EXPECT_FALSE(s->manager->has_restart_record(stopping));
    EXPECT_EQ(s->manager->load_instance_status(stopping)->state, InstanceState::Stopped);
  }
  const auto texts = event_texts();
  for (const char* line :
       {"info lifecycle left-crashing 运行中 → 启动中", "info lifecycle left-crashing 启动中 → 运行中"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) {
                            return t.starts_with("info lifecycle left-stopping") && t.ends_with("启动中");
                          }),
            0);
}

// The user's word about an adopted kernel stands: one that ended before a pass saw it and is then
// stopped is stopped, not restarted as a crash; one removed with its instance is told of no more.
TEST_F(EarlierRun, AnAdoptedKernelStoppedOrRemovedIsNotTakenForACrash) {
  const auto ids = leave_running({"left-stopped", "left-removed"});
  ASSERT_FALSE(HasFailure());
  clock_.advance(3000);
  (void)sample_instances(*backend_);
  ASSERT_EQ(backend_->lock()->manager->adopted_kernels().size(), 2u);

  kill_left(0);
  for (int i = 0; i < 200 && process::is_pid_alive(left_[0].child.pid()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto stopped = stop_instance(*backend_, ids[0]);
  ASSERT_TRUE(stopped) << stopped.error();
  ASSERT_TRUE(remove_instance(*backend_, ids[1]));
  kill_left(1);
  for (int pass = 0; pass < 3; ++pass) {
    for (const auto& e : sample_instances(*backend_))
      EXPECT_FALSE(std::holds_alternative<InstanceEvent>(e.body)) << to_json(e);
    clock_.advance(20'000);  // past any restart's backoff
  }
  auto s = backend_->lock();
  EXPECT_TRUE(s->manager->adopted_kernels().empty());
  EXPECT_TRUE(s->manager->processes().empty());
  EXPECT_TRUE(s->manager->restarts().empty());
  EXPECT_FALSE(s->manager->statuses().contains(ids[1])) << "the removed one was told of afterwards";
  EXPECT_EQ(s->manager->load_instance_status(ids[0])->state, InstanceState::Stopped);
}

}  // namespace
}  // namespace qrb::ipc
