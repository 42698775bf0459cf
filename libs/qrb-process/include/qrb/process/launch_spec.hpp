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
};

}  // namespace qrb::process
