// How often a command reads the instance profiles: list_instances at 1, 10 and 50 stored
// instances against the floor of reading and parsing those files once, and the number of
// profile reads behind one instance's view at 50 instances.
//
// Run: build-release/bench/qrb-profile_reads_bench [runs per size, default 61]
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_kit.hpp"
#include "qrb/ipc/instance_ops.hpp"

namespace {

using namespace qrb;
using bench::median_ms;

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 61;
  const bench::BenchHome home("qrb-bench-reads-");
  config::ConfigStore store(home.home());
  if (!store.ensure_layout()) return 1;
  auto backend = home.start_backend(store);
  if (!backend) return 1;
  ipc::SharedBackend& b = *backend;
  const config::ConfigStore counted = b.lock()->store;  // shares the read counter

  bool within = true;
  std::vector<std::string> ids;
  for (std::size_t size : {1u, 10u, 50u}) {
    while (ids.size() < size) {
      ipc::CreateInstanceInput in;
      in.name = "bench-" + std::to_string(ids.size());
      in.secret = "bench-secret";
      in.kind = config::InstanceKind::Relay;
      auto v = ipc::create_instance(b, in);
      if (!v) {
        std::fprintf(stderr, "create: %s\n", v.error().to_string().c_str());
        return 1;
      }
      ids.push_back(v->id);
    }
    const double floor = median_ms(runs, [&] { (void)store.list_instances(); });
    const auto before = counted.profile_reads();
    (void)ipc::list_instances(b);
    const auto reads = counted.profile_reads() - before;
    const double list = median_ms(runs, [&] { (void)ipc::list_instances(b); });
    const double ratio = list / floor;
    within = within && ratio <= 1.5;
    std::printf(
        "list_instances, %2zu instances: %8.3f ms, floor %8.3f ms, %.2fx (goal at most 1.5x); %llu profile "
        "reads\n",
        size, list, floor, ratio, static_cast<unsigned long long>(reads));
  }
  const auto before = counted.profile_reads();
  (void)ipc::get_instance(b, ids.front());
  const auto view_reads = counted.profile_reads() - before;
  std::printf(
      "one instance's view at 50 instances: %llu profile reads (goal: at most 51, each profile once)\n",
      static_cast<unsigned long long>(view_reads));
  backend.reset();
  return within && view_reads <= 51 ? 0 : 2;
}
