#pragma once
// The one entry the page's requests go through: a command name and its JSON arguments in, the
// answer bytes or the rejection out. The table matches the name exactly, reads each argument,
// runs the backend operation and writes the result compactly; an operation's failure is its
// error record as a JSON object with sorted keys, an argument failure a JSON string.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qrb/commands/shell_hooks.hpp"
#include "qrb/ipc/backend_state.hpp"

namespace qrb::commands {

// What a request is answered with, exactly once.
struct Reply {
  bool ok = false;   // resolved (true) or rejected (false)
  std::string json;  // the JSON text of the success value or of the rejection value
  friend bool operator==(const Reply&, const Reply&) = default;
};

using Responder = std::function<void(Reply)>;

// One request as the shell hands it over.
struct Request {
  std::string_view name;
  std::string_view args_json;  // a JSON object of camelCase keys; empty counts as {}
  bool bytes_payload = false;  // the page sent raw bytes, which no command accepts
};

// The program's latest-release page (a build setting).
std::string default_releases_page_url();

struct CommandOptions {
  std::string releases_page_url = default_releases_page_url();  // opened by `open_releases_page`
};

// "Command {} not found": the shell's rejection of a name the table does not know.
std::string command_not_found_text(std::string_view name);

// True when `name` is one of the 63 commands (exact, byte for byte).
bool is_command_name(std::string_view name);

class CommandTable {
 public:
  CommandTable(ShellHooks& shell, CommandOptions options = {});
  // Cancels the background commands still running (cancel_background), then waits for them.
  ~CommandTable();
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  // Registers the backend state; commands that need it are refused until then. Thread-safe.
  void manage(std::shared_ptr<ipc::SharedBackend> backend);

  // A known name: runs the command and calls `respond` exactly once, then returns true. Every
  // command answers on the calling thread before `invoke` returns, except `download_kernel`,
  // `list_remote_kernels` and `probe_endpoints`, which answer later from a worker thread. An
  // unknown name returns false and calls nothing; the shell then rejects with
  // command_not_found_text(name).
  bool invoke(const Request& request, Responder respond);

  // The program is going away: the downloads, catalog fetches and endpoint probes under way
  // end at once (their programs killed, their download folders removed) and answer their
  // failure, and later ones fail at once. Thread-safe.
  void cancel_background();

  // invoke, waiting for the answer (background commands included). Unknown names are
  // rejected with the not-found text as a JSON string. For the harness, tests and tools.
  Reply call(const Request& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qrb::commands
