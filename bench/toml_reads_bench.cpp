// What reading the profiles costs against the TOML parser's own work: one profile read into
// its record against toml++ parsing the same text, and the backend's list_instances at 50
// stored instances against reading those 50 files and parsing each with toml++; then the same
// list as the page asks for it, through the command table with its JSON answer, against the
// same floor.
//
// Run: build-release/bench/qrb-toml_reads_bench [samples, default 101]
// Exits with 2 when a ratio is above its goal (1.5x; list_instances at 50 at most 1.3x, the
// safe reads of the home included).
#include <stdlib.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "command_kit.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/config/toml_codec.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/platform/fs.hpp"

namespace {

using namespace qrb;
using bench::median_ms;

constexpr double kGoal = 1.5;
// Holding the instances folder across a listing makes the safe reads cost nothing a user can
// measure.
constexpr double kListGoal = 1.3;

// Keeps a result alive so the optimiser cannot drop the work behind it.
volatile std::size_t g_sink = 0;

std::string read_or_die(const std::filesystem::path& file) {
  std::error_code ec;
  std::string text = platform::read_file(file, ec);
  if (ec) {
    std::fprintf(stderr, "read %s: %s\n", file.c_str(), ec.message().c_str());
    std::exit(1);
  }
  return text;
}

// The medians of `measured` and of `floor`, timed in turn sample by sample so that both meet the
// same load of the machine.
template <class F, class G>
std::pair<double, double> paired_medians(int samples, F&& measured, G&& floor) {
  std::vector<double> m, f;
  for (int i = 0; i < samples; ++i) {
    m.push_back(median_ms(1, measured));
    f.push_back(median_ms(1, floor));
  }
  return {bench::median_of(std::move(m)), bench::median_of(std::move(f))};
}

bool report(const char* what, double ms, double floor_ms, const char* unit, double scale,
            double goal = kGoal) {
  const double ratio = ms / std::max(floor_ms, 1e-9);
  const bool ok = ratio <= goal;
  std::printf("%-40s %9.3f %s, floor %9.3f %s, %.2fx (goal at most %.1fx)%s\n", what, ms * scale, unit,
              floor_ms * scale, unit, ratio, goal, ok ? "" : "  MISSED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
  bench::CommandBench kit("qrb-bench-toml-");
  if (!kit.ready()) return 1;
  const config::ConfigStore& store = kit.store;
  ipc::SharedBackend& shared = *kit.shared;
  commands::CommandTable& table = kit.table;

  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 50; ++i) {
    const std::string input = R"({"input":{"name":"bench-)" + std::to_string(i) +
                              R"(","secret":"s","peers":["tcp://198.51.100.7:11010"],"ipv4":"10.126.0.)" +
                              std::to_string(i + 1) + R"("}})";
    auto r = table.call({"create_instance", input});
    if (!r.ok) {
      std::fprintf(stderr, "create: %s\n", r.json.c_str());
      return 1;
    }
  }
  const auto stored = store.list_instances();
  if (!stored) return 1;
  for (const auto& c : *stored) files.push_back(store.instance_file(c.id));
  const std::string text = read_or_die(files.front());
  std::printf("profile of %zu bytes; 50 stored instances\n", text.size());

  // One parse is a few microseconds: each sample times a batch.
  constexpr int kBatch = 2000;
  const auto [parse, floor_parse] = paired_medians(
      samples,
      [&] {
        for (int i = 0; i < kBatch; ++i) {
          auto r = config::parse_record<config::InstanceConfig>(text, files.front());
          if (!r) std::abort();
          g_sink = g_sink + r->name.size();
        }
      },
      [&] {
        for (int i = 0; i < kBatch; ++i) g_sink = g_sink + toml::parse(text, files.front().native()).size();
      });
  bool within = report("one profile parse", parse / kBatch, floor_parse / kBatch, "us", 1000.0);

  auto read_and_parse_all = [&] {
    for (const auto& f : files) g_sink = g_sink + toml::parse(read_or_die(f), f.native()).size();
  };
  const auto [list, floor_list] = paired_medians(
      samples,
      [&] {
        if (!ipc::list_instances(shared)) std::abort();
      },
      read_and_parse_all);
  within = report("list_instances, 50 instances", list, floor_list, "ms", 1.0, kListGoal) && within;
  const auto [command, command_floor] = paired_medians(
      samples,
      [&] {
        if (!table.call({"list_instances", "{}"}).ok) std::abort();
      },
      read_and_parse_all);
  within = report("  the command, with its JSON answer", command, command_floor, "ms", 1.0) && within;

  return within ? 0 : 2;
}
