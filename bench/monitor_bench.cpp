// What the collector and slow stops cost the rest of the backend: list_instances latency with
// 50 stored instances (as many running on the stand-in kernel as the port book allows) with the
// collector off and on, list_instances while another instance takes its time to stop, and the
// collector's cost per pass and per sampled kernel against the control-tool launches it makes.
//
// Run: build-release/bench/qrb-monitor_bench [seconds per phase, default 5]
// Exits with 2 when the collector makes list_instances more than 1.5x slower (medians), or
// when a pass costs the program more than 1.3x the processor time of its launches alone.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <thread>
#include <vector>

#include "bench_kit.hpp"
#include "qrb/ipc/collector.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/kernel/install.hpp"
#include "qrb/rpc/client.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qrb;
using bench::Clock;
using bench::ms_since;

struct Stats {
  double median = 0, p95 = 0, mean = 0;
  std::size_t n = 0;
};

Stats stats_of(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.n = v.size();
  s.median = v[v.size() / 2];
  s.p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
  s.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  return s;
}

void print(const char* what, const Stats& s) {
  std::printf("%-44s n=%-5zu median %8.3f ms  p95 %8.3f ms  mean %8.3f ms\n", what, s.n, s.median, s.p95,
              s.mean);
}

// list_instances, timed, over `seconds` (or until `until` turns true).
std::vector<double> time_lists(ipc::SharedBackend& b, double seconds,
                               const std::atomic<bool>* until = nullptr) {
  std::vector<double> out;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end && !(until && until->load())) {
    const auto t = Clock::now();
    auto list = ipc::list_instances(b);
    out.push_back(ms_since(t));
    if (!list) {
      std::fprintf(stderr, "list_instances failed: %s\n", list.error().to_string().c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return out;
}

// Processor time of this process and of its reaped children (the control tools).
struct Cpu {
  double self_ms = 0, children_ms = 0;
  Cpu operator-(const Cpu& o) const { return {self_ms - o.self_ms, children_ms - o.children_ms}; }
  Cpu& operator+=(const Cpu& o) {
    self_ms += o.self_ms;
    children_ms += o.children_ms;
    return *this;
  }
};

double ms_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

Cpu cpu_now() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return {ms_of(self.ru_utime) + ms_of(self.ru_stime), ms_of(children.ru_utime) + ms_of(children.ru_stime)};
}

// One control-tool call as the collector makes it.
struct Launch {
  rpc::RpcContext ctx;
  const char* word;
};

platform::ProgramSpec launch_spec(const Launch& l) {
  platform::ProgramSpec spec;
  spec.program = l.ctx.cli_path;
  spec.args = rpc::cli_arguments(l.ctx, l.word);
  spec.limit = std::chrono::milliseconds(l.ctx.timeout_ms);
  spec.capture_cap = rpc::kCliOutputCap;
  return spec;
}

struct NullSink final : ipc::EventSink {
  std::atomic<std::size_t> events{0};
  bool emit(std::string_view, const std::string&) override {
    ++events;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const bench::BenchHome home("qrb-bench-");
  config::ConfigStore store(home.home());
  if (!bench::install_stand_in(store)) return 1;
  auto backend = home.start_backend(store);
  if (!backend) return 1;
  ipc::SharedBackend& b = *backend;

  auto made = bench::create_relays(b, 50);
  if (!made) return 1;
  const std::vector<std::string>& ids = *made;
  // As many running as the port book allows; the last one ignores SIGTERM, so its stop waits.
  std::vector<std::string> running;
  for (const auto& id : ids) {
    if (running.size() == 6) ::setenv("QRB_STANDIN_RUN", "ignore-term", 1);
    if (auto started = ipc::start_instance(b, id); !started) {
      std::fprintf(stderr, "start stopped at %zu: %s %s\n", running.size(),
                   started.error().to_string().c_str(), started.error().detail.value_or("").c_str());
      break;
    }
    running.push_back(id);
    if (running.size() == 7) break;
  }
  ::unsetenv("QRB_STANDIN_RUN");
  std::printf("50 stored instances, %zu running on the stand-in kernel\n\n", running.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));  // past the start cool-downs

  const Stats off = stats_of(time_lists(b, seconds));
  print("list_instances, collector off", off);

  auto sink = std::make_shared<NullSink>();
  bool within = true;
  {
    auto collector = ipc::start_collector(b, ipc::kCollectorIntervalMs, ipc::kCollectorWindowMs, sink);
    if (!collector) return 1;
    const Stats on = stats_of(time_lists(b, seconds));
    print("list_instances, collector on", on);
    within = on.median <= 1.5 * off.median;
    std::printf("  ratio on/off (median) %.2fx, (p95) %.2fx   goal: at most 1.5x (median)%s\n\n",
                on.median / off.median, on.p95 / off.p95, within ? "" : "  MISSED");
  }
  std::printf("  events forwarded meanwhile: %zu\n\n", sink->events.load());

  // One pass alone against the floor of the control-tool launches it must make (two per running
  // instance, the same programs and arguments, their output left unread), in turns so the
  // machine's load falls on both alike. The program's own processor time is what the goal
  // compares; the tool's (its children's) is printed beside it, as users pay both.
  std::vector<Launch> launches;
  {
    auto s = b.lock();
    for (const auto& id : running) {
      auto ctx = s->manager->rpc_context(id);
      if (!ctx) continue;
      for (const char* word : {"peer", "stats"}) launches.push_back(Launch{*ctx, word});
    }
  }
  const int rounds = std::max(10, static_cast<int>(seconds * 8));
  std::vector<double> pass_walls, floor_walls;
  Cpu pass_cpu, floor_cpu;
  // Passes as the collector's thread makes them, one after the other with what they learnt.
  ipc::KnownKernels known;
  for (int i = 0; i < rounds; ++i) {
    const Cpu p0 = cpu_now();
    const auto t = Clock::now();
    (void)ipc::sample_instances(b, known);
    pass_walls.push_back(ms_since(t));
    const Cpu p1 = cpu_now();
    pass_cpu += p1 - p0;
    const auto f = Clock::now();
    for (const auto& l : launches) (void)platform::run_program(launch_spec(l));
    floor_walls.push_back(ms_since(f));
    floor_cpu += cpu_now() - p1;
  }
  const Stats pass = stats_of(pass_walls), launch_floor = stats_of(floor_walls);
  const double n = static_cast<double>(std::max<std::size_t>(running.size(), 1));
  const double per_round = 1.0 / rounds;
  const double pass_self = pass_cpu.self_ms * per_round, floor_self = floor_cpu.self_ms * per_round;
  const double ratio = pass_self / std::max(floor_self, 0.001);
  const bool pass_within = ratio <= 1.3;
  std::printf("one collector pass over %zu kernels, %d rounds, each beside its %zu control-tool launches\n",
              running.size(), rounds, launches.size());
  std::printf("  %-26s %10s %12s %12s %14s\n", "", "wall", "per kernel", "program CPU", "control tool CPU");
  std::printf("  %-26s %7.3f ms %9.3f ms %9.3f ms %11.3f ms\n", "collector pass (median)", pass.median,
              pass.median / n, pass_self, pass_cpu.children_ms * per_round);
  std::printf("  %-26s %7.3f ms %9.3f ms %9.3f ms %11.3f ms\n", "launches alone (floor)", launch_floor.median,
              launch_floor.median / n, floor_self, floor_cpu.children_ms * per_round);
  std::printf(
      "  program CPU per sampled kernel: pass %.3f ms, floor %.3f ms (%.3f%% of a core at 1 pass/s)\n",
      pass_self / n, floor_self / n, pass_self / n / 10.0);
  std::printf("  pass/floor: program CPU %.2fx, wall %.2fx   goal: program CPU at most 1.3x%s\n\n", ratio,
              pass.median / std::max(launch_floor.median, 0.001), pass_within ? "" : "  MISSED");

  // list_instances while the stubborn instance stops (1.5 s wait, then the kill).
  const Stats calm = stats_of(time_lists(b, 1.5));
  std::atomic<bool> stopped{false};
  double stop_ms = 0;
  std::thread stopper([&] {
    const auto t = Clock::now();
    (void)ipc::stop_instance(b, running.back());
    stop_ms = ms_since(t);
    stopped = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const Stats during = stats_of(time_lists(b, 10.0, &stopped));
  stopper.join();
  print("list_instances, nothing stopping", calm);
  print("list_instances, while another stops", during);
  std::printf("  the stop took %.0f ms; ratio during/calm (p95) %.2fx, worst %.1f ms\n", stop_ms,
              during.p95 / std::max(calm.p95, 0.001), during.n ? during.p95 : 0.0);

  backend.reset();
  return within && pass_within ? 0 : 2;
}
