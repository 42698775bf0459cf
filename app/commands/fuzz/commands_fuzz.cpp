// Feeds arbitrary argument objects to every command of the table. The first byte picks the
// command, the rest is the payload text. Every answer must be well-formed JSON: a success
// value, an argument-error string, or an error record with code, message and hint.
//
// The backend lives in a temporary home, in a network namespace of its own (nothing reaches
// the network), with autostart, firewall and transfers replaced by refusals.
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "qrb/commands/command_table.hpp"
#include "qrb/commands/recording_shell.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/ipc/backend_lifecycle.hpp"

namespace {

using namespace qrb;

// The size is written out: one name too many doesn't compile, but one too few does and leaves a
// null pointer at the end, which the fuzzer would then pick as a name. Change the number together
// with the list.
constexpr std::array<const char*, 63> kNames = {
    "list_instances",      "get_instance",       "create_instance",
    "update_instance",     "start_instance",     "stop_instance",
    "restart_instance",    "remove_instance",    "instance_dir_path",
    "preflight_instance",  "share_instance",     "instance_detail",
    "instance_log",        "instance_metrics",   "instance_topology",
    "instance_node",       "instance_routes",    "dashboard_summary",
    "purge_events",        "export_diagnostics", "open_diagnostics_dir",
    "list_kernels",        "import_kernel",      "download_kernel",
    "list_remote_kernels", "uninstall_kernel",   "probe_kernel",
    "verify_kernel",       "set_default_kernel", "list_servers",
    "add_server",          "update_server",      "remove_server",
    "list_services",       "add_service",        "update_service",
    "remove_service",      "open_service",       "service_copy_text",
    "list_members",        "upsert_member",      "remove_member",
    "invite_member",       "list_networks",      "upsert_network",
    "list_acl_rules",      "upsert_acl_rule",    "remove_acl_rule",
    "preview_acl",         "apply_acl",          "system_info",
    "get_settings",        "update_settings",    "listener_defaults",
    "probe_endpoints",     "dispatch_cmd",       "quit_app",
    "quit_and_stop_all",   "restart_elevated",   "hide_main_window",
    "updater_enabled",     "open_releases_page", "open_logs_dir",
};

class Refusing final : public kernel::TransferRunner {
 public:
  // Refuses every transfer with an ordinary error, so the commands that download take their
  // failure path and still have to answer in good form.
  Result<kernel::ToolRun, std::string> run(const kernel::ToolCommand&, std::chrono::milliseconds,
                                           const kernel::ChunkSink&, const kernel::OutputSink&) override {
    return fail(std::string("no transfers while fuzzing"));
  }
};

struct World {
  // Declared before the table, which is built on it, so that it would also be destroyed after it.
  commands::RecordingShell shell;
  std::unique_ptr<commands::CommandTable> table;
};

// Made once and kept for the whole run. What one input creates is still there for the next, so a
// finding may need the inputs before it to show again.
World* world = nullptr;

bool well_formed(const commands::Reply& r) {
  auto v = config::parse_json(r.json);
  if (!v) return false;
  // Any valid JSON will do for a success; the shape is checked only for errors, which are either a
  // plain string or an object with three string fields.
  if (r.ok) return true;
  if (v->is_string()) return true;
  return v->is_object() && (*v)["code"].is_string() && (*v)["message"].is_string() &&
         (*v)["hint"].is_string();
}

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Has to come before the backend is opened: unshare moves only the calling thread, and threads
  // or child processes started later inherit the new namespace. It needs privileges, hence the
  // message.
  if (::unshare(CLONE_NEWNET) != 0) {
    std::perror("unshare(CLONE_NEWNET): run the fuzzer as root");
    std::abort();
  }
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/qrb-fuzz-XXXXXX";
  const std::filesystem::path root = ::mkdtemp(tmpl);
  ::setenv("QUORBEL_HOME_OVERRIDE", root.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ipc::BackendOptions options;
  options.manager.secrets = config::ConfigStore(root / ".quorbel").secret_store(root / "secret.key");
  options.find_bundled_kernel = [] { return std::optional<std::filesystem::path>(); };
  // Autostart and the firewall would change the machine outside the temporary home, so both answer
  // with an error.
  options.system.set_autostart = [](bool) -> Result<void, process::ProcessError> {
    return fail(process::ProcessError::autostart("no autostart while fuzzing"));
  };
  options.system.apply_firewall = [](const auto&) -> Result<std::uint64_t, process::ProcessError> {
    return fail(process::ProcessError::firewall("no firewall while fuzzing"));
  };
  options.system.transfers = std::make_shared<Refusing>();
  auto backend = ipc::backend_init(std::move(options));
  if (!backend) std::abort();
  world = new World;
  world->table = std::make_unique<commands::CommandTable>(world->shell);
  // The table takes over the backend here, which is why nothing else in this program keeps hold of
  // it.
  world->table->manage(std::move(backend).value());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // With 63 names, byte 0 is list_instances, and 64 gives 64 % 63 = 1, get_instance. The 256 byte
  // values make four full rounds and four more, so the first four names come up slightly more
  // often.
  const char* name = kNames[data[0] % kNames.size()];
  // Copied by length, so NUL bytes stay in the payload; an input of one byte gives an empty one.
  const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto reply = world->table->call({name, payload, false});
  if (!well_formed(reply)) {
    std::fprintf(stderr, "malformed answer of %s: %s\n", name, reply.json.c_str());
    // The abort is what makes libFuzzer count the input as a crash and save it.
    std::abort();
  }
  (void)world->shell.take_calls();
  return 0;
}
