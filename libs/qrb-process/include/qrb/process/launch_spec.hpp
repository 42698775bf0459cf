#pragma once
// What a kernel start needs: program, arguments, working folder, log file, withheld variables.
#include <filesystem>
#include <string>
#include <vector>

namespace qrb::process {

struct LaunchSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;
  std::filesystem::path log_path;
  std::vector<std::string> env_remove;
  // The folder (the home) the log's folders are opened from without following a link; empty
  // opens the log's own folder as given.
  std::filesystem::path log_beneath;
  // The folder (the home) the program's folder and the working folder are held from, down
  // without following a link: the program file is opened there and run from its descriptor, the
  // kernel starts in the held working folder. Empty runs both by path as given.
  std::filesystem::path program_beneath;
};

}  // namespace qrb::process
