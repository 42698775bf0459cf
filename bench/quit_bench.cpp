// What quitting with running instances costs: the exit thread's work (snapshot, then stopping
// every running instance) with 50 stored instances, 7 of them running on the stand-in kernel,
// which ends when asked as the real kernel does. Beside it, its floor: one such stop alone.
//
// Run: build-release/bench/qrb-quit_bench [rounds, default 3]
// Exits with 2 when a quit takes 1000 ms or more.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_kit.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/kernel/install.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qrb;
using bench::Clock;
using bench::ms_since;

constexpr double kGoalMs = 1000;
constexpr std::size_t kRunning = 7;

// Starts the first kRunning of `ids`; false (printed) when one does not start.
bool start_some(ipc::SharedBackend& b, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < kRunning; ++i) {
    if (auto started = ipc::start_instance(b, ids[i]); !started) {
      std::fprintf(stderr, "start %zu: %s %s\n", i, started.error().to_string().c_str(),
                   started.error().detail.value_or("").c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const bench::BenchHome home("qrb-bench-quit-");
  config::ConfigStore store(home.home());
  if (!bench::install_stand_in(store)) return 1;
  ::unsetenv("QRB_STANDIN_RUN");  // the stand-in's default: it ends on SIGTERM
  auto backend = home.start_backend(store);
  if (!backend) return 1;
  ipc::SharedBackend& b = *backend;

  auto made = bench::create_relays(b, 50);
  if (!made) return 1;
  const std::vector<std::string>& ids = *made;

  std::vector<double> singles, quits;
  for (int r = 0; r < rounds; ++r) {
    if (!ipc::start_instance(b, ids.front())) return 1;
    auto t = Clock::now();
    if (!ipc::stop_instance(b, ids.front())) return 1;
    singles.push_back(ms_since(t));

    if (!start_some(b, ids)) return 1;
    bool exited = false;
    t = Clock::now();
    ipc::stop_all_and_exit(&b, {[] {}, [&](int code) { exited = code == 0; }, {}});
    quits.push_back(ms_since(t));
    if (!exited || !b.lock()->manager->running_instance_ids().empty()) {
      std::fprintf(stderr, "the exit left instances running\n");
      return 1;
    }
  }
  const double single = bench::median_of(singles), quit = bench::median_of(quits);
  const double worst = *std::max_element(quits.begin(), quits.end());
  const bool ok = worst < kGoalMs;
  std::printf(
      "quit_and_stop_all, 50 stored, %zu running: median %.0f ms, worst %.0f ms of %d (goal under %.0f ms); "
      "floor, one stop alone: %.0f ms%s\n",
      kRunning, quit, worst, rounds, kGoalMs, single, ok ? "" : "  MISSED");
  backend.reset();
  return ok ? 0 : 2;
}
