// Command latency through the command table for list_instances and dashboard_summary with 1,
// 10 and 50 stored instances, against the floor of reading and parsing the same files (the
// instance profiles and the event stream), and the ratio of the two.
//
// Run: build-release/bench/qrb-commands_bench [rounds per figure, default 200]
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "command_kit.hpp"
#include "qrb/ipc/event_stream.hpp"

namespace {

using namespace qrb;
using bench::median_ms;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  bench::CommandBench kit("qrb-commands-bench-");
  if (!kit.ready()) return 1;
  const config::ConfigStore& store = kit.store;
  commands::CommandTable& table = kit.table;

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
    const double floor = median_ms(rounds, [&] {
      auto all = store.list_instances();
      auto events = ipc::load_timeline(store.home());
      if (!all || events.recent.size() > 1000) std::abort();
    });
    for (const char* cmd : {"list_instances", "dashboard_summary"}) {
      const double t = median_ms(rounds, [&] {
        if (!table.call({cmd, "{}"}).ok) std::abort();
      });
      std::printf("%-10d %-18s %12.3f %12.3f %7.2fx\n", wanted, cmd, t, floor, t / std::max(floor, 1e-6));
    }
  }
  return 0;
}
