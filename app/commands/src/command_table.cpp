#include "qrb/commands/command_table.hpp"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>

#include "arguments.hpp"
#include "command_names.hpp"
#include "qrb/appcore/task_runner.hpp"
#include "qrb/commands/endpoint_probe.hpp"
#include "qrb/commands/service_text.hpp"
#include "qrb/config/json_text.hpp"
#include "qrb/ipc/backend_commands.hpp"
#include "qrb/ipc/backend_event.hpp"
#include "qrb/ipc/diagnostics.hpp"
#include "qrb/ipc/dispatch.hpp"
#include "qrb/ipc/kernel_commands.hpp"
#include "qrb/platform/background.hpp"
#include "qrb/platform/fs.hpp"

// Takes one argument or answers its rejection.
#define QRB_ARG(decl, expr) QRB_ARG_IMPL(QRB_CONCAT(qrb_arg_, __LINE__), decl, expr)
#define QRB_ARG_IMPL(tmp, decl, expr)                \
  auto tmp = (expr);                                 \
  if (!tmp) return rejected(std::move(tmp).error()); \
  decl = std::move(tmp).value()

namespace qrb::commands {
namespace {

using config::ApiError;
using C = Command;

Reply rejected(const ApiError& e) { return {false, config::dump_json(config::to_json_value(e))}; }
Reply rejected(const ArgumentError& e) { return {false, config::json_string(e.text)}; }

template <class T>
Reply answer(Result<T, ApiError> r) {
  if (!r) return rejected(r.error());
  if constexpr (std::is_void_v<T>) {
    return {true, "null"};
  } else {
    return {true, config::to_json_compact(*r)};
  }
}

Reply null_reply() { return {true, "null"}; }

// A system tool's failure: the internal error with the tool's text as detail.
Reply tool_failure(const process::ProcessError& e) {
  return rejected(ApiError::internal().with_detail(e.to_string()));
}

// The commands that answer later from a worker, each with the words its answer starts with
// when the work throws (empty: the command's name, as for every other command).
struct BackgroundCommand {
  Command command;
  std::string_view failure;
};
constexpr BackgroundCommand kBackgroundCommands[] = {
    {C::DownloadKernel, "下载任务异常退出"},
    {C::ListRemoteKernels, "远端内核目录任务异常退出"},
    {C::ProbeEndpoints, {}},
};

const BackgroundCommand* background_command(Command c) {
  for (const auto& b : kBackgroundCommands)
    if (b.command == c) return &b;
  return nullptr;
}

// Commands that take no state (and so answer without a backend).
bool is_stateless(Command c) {
  switch (c) {
    case C::ListenerDefaults:
    case C::ProbeEndpoints:
    case C::QuitApp:
    case C::QuitAndStopAll:
    case C::RestartElevated:
    case C::HideMainWindow:
    case C::UpdaterEnabled:
    case C::OpenReleasesPage:
    case C::OpenLogsDir:
      return true;
    default:
      return false;
  }
}

// Nothing thrown below reaches the shell: an operation that throws answers the internal error
// (a lock it held is released on the way out, so the next command runs normally). Its detail
// starts with `failure`, or with the command's name when that is empty.
template <class F>
Reply guarded(std::string_view name, F run, std::string_view failure = {}) {
  const std::string what = std::string(failure.empty() ? name : failure) + ": ";
  try {
    return run();
  } catch (const std::exception& e) {
    platform::background_log("ERROR", "命令 " + std::string(name) + " 异常退出：" + e.what());
    return rejected(ApiError::internal().with_detail(what + e.what()));
  } catch (...) {
    platform::background_log("ERROR", "命令 " + std::string(name) + " 异常退出：unknown failure");
    return rejected(ApiError::internal().with_detail(what + "unknown failure"));
  }
}

// The table's reading: every argument of the wrong type is refused with its text. Answers are
// bytes in declaration order.
struct TablePath {
  using Answer = Reply;
  const Arguments& args;
  ShellHooks& shell;

  ArgResult<std::string> text(std::string_view key) const { return args.text(key); }
  ArgResult<bool> flag(std::string_view key) const { return args.flag(key); }
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const {
    return args.optional_text(key);
  }
  ArgResult<std::optional<std::uint64_t>> optional_count(std::string_view key) const {
    return args.optional_count(key);
  }
  template <class T>
  ArgResult<T> record(std::string_view key) const {
    return args.record<T>(key);
  }
  const config::JsonValue* raw(std::string_view key) const { return args.find(key); }

  Reply refuse(const ArgumentError& e) const { return rejected(e); }
  template <class T>
  Reply answer(Result<T, ApiError> r) const {
    return commands::answer(std::move(r));
  }
  template <class T>
  Reply value(const T& v) const {
    return {true, config::to_json_compact(v)};
  }
  Reply internal_error() const { return rejected(ApiError::internal()); }
  kernel::ProgressCallback download_progress() const { return ipc::kernel_progress_emitter(shell); }
};

// The backend's commands come first in the table's list, in the backend's order.
std::optional<ipc::BackendCommand> as_backend_command(Command c) {
  const auto i = static_cast<std::size_t>(c);
  if (i >= ipc::kBackendCommandCount) return std::nullopt;
  return static_cast<ipc::BackendCommand>(i);
}

}  // namespace

std::string default_releases_page_url() { return QRB_RELEASES_PAGE_URL; }

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool is_command_name(std::string_view name) { return find_command(name).has_value(); }

struct CommandTable::Impl {
  Impl(ShellHooks& s, CommandOptions o) : shell(s), options(std::move(o)) {}

  ShellHooks& shell;
  CommandOptions options;

  std::mutex backend_mu;
  std::shared_ptr<ipc::SharedBackend> backend;

  std::shared_ptr<ipc::SharedBackend> managed() {
    std::lock_guard lk(backend_mu);
    return backend;
  }

  // The background commands' workers; the table cancels and waits for them when it goes.
  appcore::TaskRunner tasks;
  std::atomic<bool> cancelled{false};  // the endpoint probes' flag

  Reply run(Command c, std::string_view name, const Arguments& a, ipc::SharedBackend* b);
  Reply run_background(Command c, std::string_view name, const Arguments& a, ipc::SharedBackend* b);
};

Reply CommandTable::Impl::run_background(Command c, std::string_view, const Arguments& a,
                                         ipc::SharedBackend* b) {
  if (auto backend_command = as_backend_command(c)) {
    TablePath path{a, shell};
    return ipc::run_backend_command(path, b, *backend_command);
  }
  switch (c) {
    case C::ProbeEndpoints: {
      QRB_ARG(auto targets, a.record<std::vector<ipc::ProbeTarget>>("targets"));
      return {true, config::to_json_compact(
                        probe_endpoints(std::move(targets), kProbeTimeout, kProbeParallel, &cancelled))};
    }
    default:
      return rejected(ApiError::internal());
  }
}

Reply CommandTable::Impl::run(Command c, std::string_view name, const Arguments& a, ipc::SharedBackend* bp) {
  // `bp` is null for commands that take no state; only the others dereference it (binding a
  // reference to a missing backend up front would itself be undefined).
  if (auto backend_command = as_backend_command(c); backend_command && !background_command(c)) {
    TablePath path{a, shell};
    return ipc::run_backend_command(path, bp, *backend_command);
  }
  switch (c) {
    case C::OpenDiagnosticsDir: {
      const std::string dir = ipc::diagnostics_dir(*bp);  // under the lock; the tool starts after it
      if (auto r = shell.open_folder(dir); !r) return tool_failure(r.error());
      return null_reply();
    }
    case C::OpenService:
    case C::ServiceCopyText: {
      QRB_ARG(auto id, a.text("serviceId"));
      auto svc = ipc::find_service(*bp, id);  // the lock is released before any tool starts
      if (!svc) return rejected(svc.error());
      const std::string_view kind = config::wire_name(svc->kind);
      if (c == C::ServiceCopyText)
        return {true, config::json_string(service_address_text(kind, svc->host, svc->port, svc->username))};
      auto opened = shell.open_service_endpoint(kind, svc->host, svc->port, svc->username);
      // The detail is the tool's own message, without the error kind's prefix.
      if (!opened) return rejected(ApiError::internal().with_detail(opened.error().detail()));
      return {true, config::json_string(*opened)};
    }
    case C::DispatchCmd: {
      QRB_ARG(auto cmd, a.text("name"));
      QRB_ARG(auto args, a.optional_json("args"));
      auto r = ipc::dispatch(*bp, cmd, std::move(args));
      if (!r) return rejected(r.error());
      return {true, config::dump_json(*r)};
    }
    case C::QuitApp:
      shell.log_line("INFO", "用户退出程序（托盘/顶栏）");
      shell.request_quit();
      return null_reply();
    case C::QuitAndStopAll:
      shell.request_quit();
      return null_reply();
    case C::RestartElevated: {
      shell.log_line("INFO", "请求以管理员身份重启");
      auto r = shell.run_elevated({"--quorbel-takeover-pid=" + std::to_string(::getpid())});
      if (!r)
        return rejected(
            ApiError::from_kind(config::ErrorKind::PermissionRequired).with_detail(r.error().to_string()));
      shell.delayed_exit();
      return null_reply();
    }
    case C::HideMainWindow:
      shell.hide_main_window();
      return null_reply();
    case C::UpdaterEnabled:
      return {true, "true"};
    case C::OpenReleasesPage:
      // The detail is the opener's own text ("打开链接失败：…"), without the error kind's prefix.
      if (auto r = shell.open_url(options.releases_page_url); !r)
        return rejected(ApiError::internal().with_detail(r.error().detail()));
      return null_reply();
    case C::OpenLogsDir: {
      auto log = shell.log_file_path();
      if (!log || !log->has_parent_path())
        return rejected(ApiError::internal_with_detail("日志目录未初始化（数据目录不可用）"));
      if (auto r = shell.open_folder(log->parent_path()); !r) return tool_failure(r.error());
      return null_reply();
    }
    case C::DownloadKernel:
    case C::ListRemoteKernels:
    case C::ProbeEndpoints:
      return run_background(c, name, a, bp);
    default:
      break;
  }
  return rejected(ApiError::internal());
}

CommandTable::CommandTable(ShellHooks& shell, CommandOptions options)
    : impl_(std::make_unique<Impl>(shell, std::move(options))) {}

CommandTable::~CommandTable() {
  cancel_background();
  impl_->tasks.join_all();
}

void CommandTable::cancel_background() {
  impl_->cancelled.store(true);
  if (auto backend = impl_->managed()) {
    std::shared_ptr<kernel::TransferRunner> transfers;
    {
      auto s = backend->lock();
      transfers = s->system.transfers;
    }
    if (transfers) transfers->cancel();
  }
}

void CommandTable::manage(std::shared_ptr<ipc::SharedBackend> backend) {
  std::lock_guard lk(impl_->backend_mu);
  impl_->backend = std::move(backend);
}

bool CommandTable::invoke(const Request& request, Responder respond) {
  const auto cmd = find_command(request.name);
  if (!cmd) return false;
  const std::string name(request.name);
  auto backend = impl_->managed();
  if (!backend && !is_stateless(*cmd)) {
    respond(rejected(ArgumentError{"state not managed for field `state` on command `" + name +
                                   "`. You must call `.manage()` before using this command"}));
    return true;
  }
  if (const auto* background = background_command(*cmd)) {
    // The task owns the request's text and a reference to the state; the caller is free at once.
    auto reply_to = std::make_shared<Responder>(std::move(respond));
    try {
      impl_->tasks.start([impl = impl_.get(), c = *cmd, name, args = std::string(request.args_json),
                          bytes = request.bytes_payload, backend, reply_to, failure = background->failure] {
        Arguments a(name, Request{name, args, bytes});
        (*reply_to)(guarded(
            name, [&] { return impl->run_background(c, name, a, backend.get()); }, failure));
      });
    } catch (const std::exception& e) {
      // No thread for the task: the request is still answered, once.
      (*reply_to)(rejected(ApiError::internal().with_detail(name + ": " + e.what())));
    }
    return true;
  }
  Arguments a(name, request);
  respond(guarded(name, [&] { return impl_->run(*cmd, name, a, backend.get()); }));
  return true;
}

Reply CommandTable::call(const Request& request) {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Reply> reply;
  const bool known = invoke(request, [&](Reply r) {
    std::lock_guard lk(mu);
    reply = std::move(r);
    cv.notify_one();
  });
  if (!known) return {false, config::json_string(command_not_found_text(request.name))};
  std::unique_lock lk(mu);
  cv.wait(lk, [&] { return reply.has_value(); });
  return std::move(*reply);
}

}  // namespace qrb::commands
