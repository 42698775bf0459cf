// Stand-in for the kernel's control tool.
#include <cstdio>

#include "control_plane.hpp"
#include "probe_answers.hpp"

// Answers a lone help or version flag itself and passes any other command line to the
// control-plane query, whose result becomes the exit code.
int main(int argc, char** argv) {
  using qrb::standin::Mode;
  switch (qrb::standin::mode_of(argc, argv)) {
    case Mode::Help:
      return qrb::standin::answer_help("easytier-cli");
    case Mode::Version:
      return qrb::standin::answer_version("easytier-cli");
    case Mode::Other:
      break;
  }
  return qrb::standin::answer_control(argc, argv);
}
