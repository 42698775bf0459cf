#pragma once
// Opening saved services, links and folders with the system's own tools: each tool gets an
// argv (never a shell line), is started and left running; one that fails at once is reported.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/platform/result.hpp"
#include "qrb/process/process_error.hpp"

namespace qrb::appcore {

struct ToolCommand {
  std::string program;
  std::vector<std::string> args;
  std::string confirmation;
};

// Starts a tool without waiting for it; the error is the system's description.
using ToolStarter = std::function<Result<void, std::string>(const std::string& program,
                                                            const std::vector<std::string>& args)>;

// The tools to try for a service, in order (a later one only when an earlier cannot start).
Result<std::vector<ToolCommand>, process::ProcessError> service_open_commands(std::string_view kind,
                                                                              std::string_view host,
                                                                              std::uint16_t port,
                                                                              std::string_view username);

Result<std::string, process::ProcessError> open_service_endpoint(std::string_view kind, std::string_view host,
                                                                 std::uint16_t port,
                                                                 std::string_view username,
                                                                 const ToolStarter& start);
Result<void, process::ProcessError> open_url(std::string_view url, const ToolStarter& start);
Result<void, process::ProcessError> open_folder(const std::filesystem::path& folder,
                                                const ToolStarter& start);

// Starts `program` (looked up on PATH) with an argv and reaps it in the background.
Result<void, std::string> start_detached_tool(const std::string& program,
                                              const std::vector<std::string>& args);

// An opener that hands the address over ends well within this; xdg-open ends at once, with a
// non-zero status, when nothing on the system takes the address.
inline constexpr std::chrono::milliseconds kOpenerWatch{1500};

// Starts `program` as start_detached_tool does and watches it for `watch`: an end with a
// non-zero status (or by a signal) in that time is a failure ("xdg-open 以退出码 3 结束");
// still running after it, the tool is at work and counts as started. The caller holds no lock.
Result<void, std::string> watch_started_tool(const std::string& program, const std::vector<std::string>& args,
                                             std::chrono::milliseconds watch);
// The same for kOpenerWatch: the starter the window's openers use.
Result<void, std::string> start_watched_tool(const std::string& program,
                                             const std::vector<std::string>& args);

}  // namespace qrb::appcore
