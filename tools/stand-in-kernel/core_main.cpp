// Stand-in for the kernel program.
#include <cstdio>

#include "probe_answers.hpp"
#include "run_mode.hpp"

// Handles a lone help or version flag directly; with any other arguments it enters the kernel run,
// whose return value is the exit code.
int main(int argc, char** argv) {
  using qrb::standin::Mode;
  switch (qrb::standin::mode_of(argc, argv)) {
    case Mode::Help:
      return qrb::standin::answer_help("easytier-core");
    case Mode::Version:
      return qrb::standin::answer_version("easytier-core");
    case Mode::Other:
      break;
  }
  return qrb::standin::run_kernel(argc, argv);
}
