// Command latency through the command table for list_instances and dashboard_summary with 1,
// 10 and 50 stored instances, against the floor of reading and parsing the same files (the
// instance profiles and the event stream), and the ratio of the two.
//
// Run: build/bench/qrb-commands_bench [rounds per figure, default 200]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qrb/commands/command_table.hpp"
#include "qrb/commands/recording_shell.hpp"
#include "qrb/ipc/backend_lifecycle.hpp"
#include "qrb/ipc/event_stream.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qrb;
using Clock = std::chrono::steady_clock;

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double time_median(int rounds, F f) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median_ms(std::move(t));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  char tmpl[] = "/tmp/qrb-commands-bench-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  ::setenv("QUORBEL_HOME_OVERRIDE", root.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  ipc::BackendOptions options;
  options.manager.secrets = config::ConfigStore(root / ".quorbel").secret_store(root / "secret.key");
  options.find_bundled_kernel = [] { return std::optional<fs::path>(); };
  auto backend = ipc::backend_init(std::move(options));
  if (!backend) {
    std::fprintf(stderr, "backend: %s\n", backend.error().to_string().c_str());
    return 1;
  }
  commands::RecordingShell shell;
  commands::CommandTable table(shell);
  std::shared_ptr<ipc::SharedBackend> shared = std::move(backend).value();
  table.manage(shared);
  const config::ConfigStore store(root / ".quorbel");

  std::printf("%-10s %-18s %12s %12s %8s\n", "instances", "command", "median ms", "floor ms", "ratio");
  int made = 0;
  for (int wanted : {1, 10, 50}) {
    for (; made < wanted; ++made) {
      const std::string input = R"({"input":{"name":"bench-)" + std::to_string(made) +
                                R"(","secret":"s","ipv4":"10.126.)" + std::to_string(made / 200) + "." +
                                std::to_string(made % 200 + 1) + R"("}})";
      auto r = table.call({"create_instance", input});
      if (!r.ok) {
        std::fprintf(stderr, "create: %s\n", r.json.c_str());
        return 1;
      }
    }
    // The floor: the same profiles and event stream, read and parsed, nothing else.
    const double floor = time_median(rounds, [&] {
      auto all = store.list_instances();
      auto events = ipc::load_timeline(store.home());
      if (!all || events.recent.size() > 1000) std::abort();
    });
    for (const char* cmd : {"list_instances", "dashboard_summary"}) {
      const double t = time_median(rounds, [&] {
        if (!table.call({cmd, "{}"}).ok) std::abort();
      });
      std::printf("%-10d %-18s %12.3f %12.3f %7.2fx\n", wanted, cmd, t, floor, t / std::max(floor, 1e-6));
    }
  }
  table.manage(nullptr);
  shared.reset();
  fs::remove_all(root);
  return 0;
}
