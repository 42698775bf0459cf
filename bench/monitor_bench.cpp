// What the collector and slow stops cost the rest of the backend: list_instances latency with
// 50 stored instances (as many running on the stand-in kernel as the port book allows) with the
// collector off and on, list_instances while another instance takes its time to stop, and the
// collector's cost per instance and second against the control-tool spawns it makes.
//
// Run: build-release/bench/qrb-monitor_bench [seconds per phase, default 5]
// Exits with 2 when the collector makes list_instances more than 1.5x slower (medians).
#include <stdlib.h>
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

  // One pass alone, and the floor of its control-tool spawns (two per running instance).
  std::vector<double> passes;
  for (int i = 0; i < 10; ++i) {
    const auto t = Clock::now();
    (void)ipc::sample_instances(b);
    passes.push_back(ms_since(t));
  }
  const Stats pass = stats_of(passes);
  rpc::ProcessCliRunner cli;
  std::vector<double> spawns;
  {
    auto s = b.lock();
    for (const auto& id : running) {
      auto ctx = s->manager->rpc_context(id);
      if (!ctx) continue;
      for (const char* word : {"peer", "stats"}) {
        const auto t = Clock::now();
        (void)cli.run(*ctx, word);
        spawns.push_back(ms_since(t));
      }
    }
  }
  const double floor_ms = std::accumulate(spawns.begin(), spawns.end(), 0.0);
  const double n = static_cast<double>(std::max<std::size_t>(running.size(), 1));
  print("one collector pass", pass);
  std::printf("  per instance per second: %.2f ms (%.2f%% of a core at 1 pass/s)\n", pass.median / n,
              pass.median / n / 10.0);
  std::printf("  floor of its control-tool spawns: %.2f ms per instance; pass/floor %.2fx\n\n", floor_ms / n,
              pass.median / std::max(floor_ms, 0.001));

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
  return within ? 0 : 2;
}
