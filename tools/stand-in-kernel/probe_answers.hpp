#pragma once
// The stand-in's answers to "--help" and "-V".
//
//   QRB_STANDIN_HELP        stdout (default) | stderr | silent | blanks | noflags | hang
//   QRB_STANDIN_HELP_FLAGS  comma-separated long flags the help text names (default: a set like
//                           the real kernel's)
//   QRB_STANDIN_V           stdout (default) | stderr | silent | hang
//   QRB_STANDIN_VERSION     the -V text (default "<program> 2.6.4-standin")
//   QRB_STANDIN_EXIT        exit code of both answers (default 0)
#include <string_view>

namespace qrb::standin {

int answer_help(std::string_view program);
int answer_version(std::string_view program);

// What argv asks of the program.
enum class Mode { Help, Version, Other };
Mode mode_of(int argc, char** argv);

}  // namespace qrb::standin
