// How fast kernel log text is masked over inputs made to be slow: near misses, copies overlapping
// everywhere, backslashes and escapes at every byte, keys at every few bytes, secrets of many
// lines, unclosed values. Each input is timed at 1, 4 and 16 MiB; the time per MiB staying about
// the same shows the masking linear. Prints the slowest MiB of all.
//
// At 4 and 16 MiB the allocator maps fresh pages for each call's large buffers, and their first
// touch weighs in the time; with GLIBC_TUNABLES=glibc.malloc.mmap_threshold=2147483647 freed
// memory is used again and the figures show the masking alone.
//
// Run: build-release/bench/qrb-masking_bench [runs per input, default 5]
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_kit.hpp"
#include "qrb/instance/log_masking.hpp"

namespace {

using namespace qrb;
using bench::median_ms;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Keeps a result alive so the optimiser cannot drop the work behind it.
volatile std::size_t g_sink = 0;

std::string repeated(std::string_view unit, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out += unit;
  out.resize(size);
  return out;
}

struct Input {
  const char* name;
  std::vector<std::string> secrets;
  std::function<std::string(std::size_t)> text;  // text of about the given size
  bool as_lines = false;                         // masked as a log tail's lines
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (auto nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
    out.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  out.push_back(text.substr(from));
  return out;
}

std::vector<Input> inputs() {
  // A secret of many short lines, each searched for on its own.
  std::string lines_secret;
  for (int i = 0; i < 5000; ++i) lines_secret += "k" + std::to_string(i * 7919 % 100000) + "x\n";
  const std::string near = std::string(64 * 1024, 'a') + "b";
  return {
      {"near miss of 64 KiB", {near}, [](std::size_t n) { return std::string(n, 'a'); }},
      {"overlapping copies", {repeated("ab", 1000)}, [](std::size_t n) { return repeated("ab", n); }},
      {"a copy at every byte", {"aaaa"}, [](std::size_t n) { return std::string(n, 'a'); }},
      {"backslashes", {"pa\"ss word"}, [](std::size_t n) { return std::string(n, '\\'); }},
      {"escapes at every byte",
       {"pa\"ss word"},
       [](std::size_t n) { return repeated(R"(\\\"\u0041\u{42}\ud83d\ude00\n\\\\\")", n); }},
      {"secret escaped thrice, repeated",
       {"pa\"ss word"},
       [](std::size_t n) {
         return repeated(R"x({"e":"ParseError(\"v = \\\"pa\\\\\\\"ss word\\\"\")"} )x", n);
       }},
      {"keys at every few bytes", {}, [](std::size_t n) { return repeated("network_secret='x' ", n); }},
      {"keys escaped twice", {}, [](std::size_t n) { return repeated(R"(network_secret = \\\"x\\\" )", n); }},
      {"unclosed multi-line value",
       {},
       [](std::size_t n) { return "network_secret = \"\"\"" + std::string(n, 'a'); }},
      {"unclosed debug values", {}, [](std::size_t n) { return repeated("network_secret: Some(\n  ", n); }},
      {"secret of 5000 lines over its lines",
       {lines_secret},
       [lines_secret](std::size_t n) { return repeated(lines_secret.substr(7), n); },
       true},
      {"tail beginning inside a secret",
       {"first\n" + repeated("ab\n", 300'000)},
       [](std::size_t n) { return repeated("ab\n", n) + "\"\"\""; },
       true},
  };
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  double slowest = 0;
  const char* slowest_name = "";
  constexpr std::size_t kSizes[] = {1, 4, 16};
  std::printf("%-38s %10s %10s %10s %7s\n", "ms per MiB at", "1 MiB", "4 MiB", "16 MiB", "16/1");
  for (const Input& in : inputs()) {
    double per_mib[3] = {};
    for (int k = 0; k < 3; ++k) {
      const std::string text = in.text(kSizes[k] * kMiB);
      const auto lines = split_lines(text);
      const double ms = median_ms(runs, [&] {
        if (in.as_lines)
          g_sink = g_sink + instance::mask_log_lines(lines, in.secrets).size();
        else
          g_sink = g_sink + instance::mask_secrets(text, in.secrets).size();
      });
      per_mib[k] = ms / (static_cast<double>(text.size()) / kMiB);
      if (per_mib[k] > slowest) {
        slowest = per_mib[k];
        slowest_name = in.name;
      }
    }
    std::printf("%-38s %10.1f %10.1f %10.1f %7.2f\n", in.name, per_mib[0], per_mib[1], per_mib[2],
                per_mib[2] / per_mib[0]);
  }
  std::printf("slowest: %.1f ms per MiB (%s)\n", slowest, slowest_name);
  return 0;
}
