#pragma once
// Restarting with administrator rights through pkexec. The restart counts as done only when the
// elevated copy has reported in over a private socket; a declined or failed prompt leaves this
// copy running with the error.
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "qrb/platform/result.hpp"
#include "qrb/process/process_error.hpp"

namespace qrb::appcore {

inline constexpr std::string_view kReportPrefix = "--quorbel-report-to=";

struct ElevationRequest {
  std::string program;                                   // the running program's full path
  std::vector<std::string> args;                         // for the new copy
  std::vector<std::pair<std::string, std::string>> env;  // passed explicitly: pkexec drops the environment
  std::string pkexec = "pkexec";                         // looked up on PATH
  std::chrono::milliseconds wait{120'000};               // the user may take a while to answer
};

// pkexec's argv: the env program moves to the program's folder (when the path names one) and
// sets the passed variables, then the program with its arguments.
std::vector<std::string> pkexec_argv(const ElevationRequest& req, const std::string& report_socket);

Result<void, process::ProcessError> run_elevated(const ElevationRequest& req);

// The variables an elevated copy needs from this session, where they are set.
std::vector<std::pair<std::string, std::string>> elevation_environment();

// In the elevated copy, before anything else: tells the copy that started it that it runs.
void report_in(std::span<const std::string> args);

}  // namespace qrb::appcore
