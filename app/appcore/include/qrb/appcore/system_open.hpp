#pragma once
// Opening saved services, links and folders with the system's own tools: each tool gets an
// argv (never a shell line), is started and left running.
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

}  // namespace qrb::appcore
