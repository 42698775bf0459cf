// The backend without a window: reads one JSON request a line on standard input and answers
// each with the exact bytes the command layer produced, after the events and shell calls the
// request caused. Used by the integration tests and the benchmarks.
//
// Requests:
//   {"cmd":"<name>","args":{…}}              one command of the table (waits for its answer)
//   {"cmd":"<name>","args":…,"bytes":true}   the same with a raw-bytes payload
//   {"cmd":"<name>","tag":"t","wait":false}  answered when it ends; later lines run meanwhile
//   {"dispatch":"<name>","args":…}           the by-name dispatcher directly
//   {"wait_all":true}                        waits for every answer still outstanding
// Output lines, tab-separated (JSON text never holds a raw tab or line break):
//   reply <tag or -> ok|err <bytes>    event <name> <payload>    shell <call>    bad <why>
//
// Options: --home DIR, --secret-key FILE, --log-file PATH, --autostart-fail TEXT,
//          --firewall-fail TEXT, --collector on|off, --fail CALL:TEXT (run_elevated, open_url, open_folder,
//          open_service_endpoint), --quit exits (a quit request runs the program's exit: the
//          background work cancelled and waited for, the snapshot, the stops, then the harness
//          ends with the exit's code).
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "qrb/commands/command_table.hpp"
#include "qrb/commands/recording_shell.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/config/json_text.hpp"
#include "qrb/ipc/backend_lifecycle.hpp"
#include "qrb/ipc/collector.hpp"
#include "qrb/ipc/dispatch.hpp"

namespace {

using namespace qrb;
using config::JsonValue;

std::mutex out_mu;
int outstanding = 0;
std::condition_variable outstanding_cv;

void print_calls(commands::RecordingShell& shell) {
  for (const auto& c : shell.take_calls()) {
    if (c.rfind("emit ", 0) == 0) {
      const auto rest = c.substr(5);
      const auto sp = rest.find(' ');
      std::cout << "event\t" << rest.substr(0, sp) << '\t' << rest.substr(sp + 1) << '\n';
    } else {
      std::string line = c;
      for (char& ch : line)
        if (ch == '\n' || ch == '\t') ch = ' ';
      std::cout << "shell\t" << line << '\n';
    }
  }
}

void print_reply(commands::RecordingShell& shell, const std::string& tag, const commands::Reply& r) {
  std::lock_guard lk(out_mu);
  print_calls(shell);
  std::cout << "reply\t" << (tag.empty() ? "-" : tag) << '\t' << (r.ok ? "ok" : "err") << '\t' << r.json
            << '\n'
            << std::flush;
}

process::ProcessError tool_error(const std::string& call, std::string text) {
  if (call == "run_elevated") return process::ProcessError::elevation(std::move(text));
  if (call == "open_folder") return process::ProcessError::archive(std::move(text));
  return process::ProcessError::open_service(std::move(text));
}

std::string text_field(const JsonValue& req, const char* key) {
  auto it = req.find(key);
  return it != req.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A flag of the request: absent takes `absent`; present, it must be a boolean (nullopt when not).
std::optional<bool> flag_field(const JsonValue& req, const char* key, bool absent) {
  auto it = req.find(key);
  if (it == req.end()) return absent;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

void print_bad(const std::string& why) {
  std::lock_guard lk(out_mu);
  std::cout << "bad\t" << why << '\n' << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path secret_key;
  ipc::BackendOptions options;
  auto shell = std::make_shared<commands::RecordingShell>();
  bool collector = false;
  bool quit_exits = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--home") {
      ::setenv("QUORBEL_HOME_OVERRIDE", value.c_str(), 1);
    } else if (flag == "--quit") {
      quit_exits = value == "exits";
    } else if (flag == "--collector") {
      collector = value == "on";
    } else if (flag == "--secret-key") {
      secret_key = value;
    } else if (flag == "--log-file") {
      shell->set_log_file(std::filesystem::path(value));
    } else if (flag == "--autostart-fail") {
      options.system.set_autostart = [value](bool) -> Result<void, process::ProcessError> {
        return fail(process::ProcessError::autostart(value));
      };
    } else if (flag == "--firewall-fail") {
      options.system.apply_firewall = [value](const auto&) -> Result<std::uint64_t, process::ProcessError> {
        return fail(process::ProcessError::firewall(value));
      };
    } else if (flag == "--fail") {
      const auto colon = value.find(':');
      const std::string call = value.substr(0, colon);
      shell->fail_with(call, tool_error(call, colon == std::string::npos ? "" : value.substr(colon + 1)));
    } else {
      std::cerr << "unknown option " << flag << '\n';
      return 2;
    }
  }
  if (!secret_key.empty()) {
    auto home = config::resolve_home_dir();
    if (home) options.manager.secrets = config::ConfigStore(*home).secret_store(secret_key);
  }
  options.find_bundled_kernel = [] { return std::optional<std::filesystem::path>(); };
  auto backend = ipc::backend_init(std::move(options));
  if (!backend) {
    std::cerr << "backend: " << backend.error().to_json() << '\n';
    return 1;
  }
  std::shared_ptr<ipc::SharedBackend> shared = std::move(backend).value();
  commands::CommandTable table(*shell);
  table.manage(shared);
  if (quit_exits) {
    shell->on_request_quit([&table, shared] {
      std::thread([&table, shared] {
        ipc::ExitHooks hooks;
        hooks.exit_app = [&table](int code) {
          // As the program's end does when the command table goes: its background work is
          // cancelled and answers, then the process ends.
          table.cancel_background();
          {
            std::unique_lock lk(out_mu);
            outstanding_cv.wait(lk, [] { return outstanding == 0; });
            std::cout << "shell\texit_app " << code << '\n' << std::flush;
          }
          std::_Exit(code);
        };
        ipc::stop_all_and_exit(shared.get(), hooks);
      }).detach();
    });
  }
  // The collector samples running instances each second; its events reach the shell's emit.
  std::optional<ipc::CollectorHandle> sampling;
  if (collector) {
    auto started = ipc::start_collector(*shared, ipc::kCollectorIntervalMs, ipc::kCollectorWindowMs, shell);
    if (!started)
      std::cerr << "collector: " << started.error() << '\n';
    else
      sampling.emplace(std::move(started).value());
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    auto parsed = config::parse_json(line);
    if (!parsed || !parsed->is_object()) {
      print_bad(parsed ? std::string("not an object") : parsed.error());
      continue;
    }
    const JsonValue& req = *parsed;
    const std::string tag = text_field(req, "tag");
    if (req.contains("wait_all")) {
      std::unique_lock lk(out_mu);
      outstanding_cv.wait(lk, [] { return outstanding == 0; });
      continue;
    }
    const auto args_it = req.find("args");
    const std::string args = args_it == req.end() ? std::string() : config::dump_json(*args_it);
    if (req.contains("dispatch")) {
      commands::Reply reply;
      try {
        auto r = ipc::dispatch(*shared, text_field(req, "dispatch"),
                               args_it == req.end() ? JsonValue(nullptr) : *args_it);
        reply = r ? commands::Reply{true, config::dump_json(*r)}
                  : commands::Reply{false, config::dump_json(config::to_json_value(r.error()))};
      } catch (const std::exception& e) {
        reply = {false, config::json_string(std::string("harness: dispatch threw: ") + e.what())};
      }
      print_reply(*shell, tag, reply);
      continue;
    }
    const std::string name = text_field(req, "cmd");
    const auto bytes = flag_field(req, "bytes", false);
    const auto wait = flag_field(req, "wait", true);
    if (!bytes || !wait) {
      print_bad(std::string(!bytes ? "`bytes`" : "`wait`") + " is not a boolean");
      continue;
    }
    commands::Request request{name, args, *bytes};
    if (*wait) {
      print_reply(*shell, tag, table.call(request));
      continue;
    }
    {
      std::lock_guard lk(out_mu);
      ++outstanding;
    }
    auto* sh = shell.get();
    const bool known = table.invoke(request, [sh, tag](commands::Reply r) {
      print_reply(*sh, tag, r);
      std::lock_guard lk(out_mu);
      --outstanding;
      outstanding_cv.notify_all();
    });
    if (!known) {
      print_reply(*shell, tag, {false, config::json_string(commands::command_not_found_text(name))});
      std::lock_guard lk(out_mu);
      --outstanding;
      outstanding_cv.notify_all();
    }
  }
  {
    std::unique_lock lk(out_mu);
    outstanding_cv.wait(lk, [] { return outstanding == 0; });
  }
  if (sampling) sampling->stop();
  return 0;
}
