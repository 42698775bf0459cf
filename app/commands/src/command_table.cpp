#include "qrb/commands/command_table.hpp"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <exception>

#include "arguments.hpp"
#include "command_names.hpp"
#include "qrb/appcore/task_runner.hpp"
#include "qrb/commands/endpoint_probe.hpp"
#include "qrb/commands/service_text.hpp"
#include "qrb/config/json_text.hpp"
#include "qrb/ipc/acl_ops.hpp"
#include "qrb/ipc/backend_event.hpp"
#include "qrb/ipc/book_ops.hpp"
#include "qrb/ipc/dashboard.hpp"
#include "qrb/ipc/diagnostics.hpp"
#include "qrb/ipc/dispatch.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/ipc/kernel_commands.hpp"
#include "qrb/ipc/monitor_queries.hpp"
#include "qrb/ipc/settings_ops.hpp"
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

std::optional<std::string_view> as_view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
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
    std::fprintf(stderr, "[quorbel] 命令 %s 异常退出：%s\n", std::string(name).c_str(), e.what());
    return rejected(ApiError::internal().with_detail(what + e.what()));
  } catch (...) {
    return rejected(ApiError::internal().with_detail(what + "unknown failure"));
  }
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

  // The background commands' workers; the table waits for them when it goes.
  appcore::TaskRunner tasks;

  Reply run(Command c, std::string_view name, const Arguments& a, ipc::SharedBackend* b);
  Reply run_background(Command c, std::string_view name, const Arguments& a, ipc::SharedBackend* b);
};

Reply CommandTable::Impl::run_background(Command c, std::string_view, const Arguments& a,
                                         ipc::SharedBackend* b) {
  switch (c) {
    case C::DownloadKernel: {
      QRB_ARG(auto input, a.record<kernel::DownloadKernelInput>("input"));
      auto progress = ipc::kernel_progress_emitter(shell);
      return answer(ipc::download_kernel(*b, input, progress));
    }
    case C::ListRemoteKernels:
      return answer(ipc::list_remote_kernels(*b));
    case C::ProbeEndpoints: {
      QRB_ARG(auto targets, a.record<std::vector<ipc::ProbeTarget>>("targets"));
      return {true, config::to_json_compact(probe_endpoints(std::move(targets)))};
    }
    default:
      return rejected(ApiError::internal());
  }
}

Reply CommandTable::Impl::run(Command c, std::string_view name, const Arguments& a, ipc::SharedBackend* bp) {
  // `bp` is null for commands that take no state; only the others dereference it (binding a
  // reference to a missing backend up front would itself be undefined).
  switch (c) {
    case C::ListInstances:
      return answer(ipc::list_instances(*bp));
    case C::GetInstance: {
      QRB_ARG(auto id, a.text("instanceId"));
      return answer(ipc::get_instance(*bp, id));
    }
    case C::CreateInstance: {
      QRB_ARG(auto in, a.record<ipc::CreateInstanceInput>("input"));
      return answer(ipc::create_instance(*bp, in));
    }
    case C::UpdateInstance: {
      QRB_ARG(auto id, a.text("instanceId"));
      QRB_ARG(auto patch, a.record<ipc::UpdateInstanceInput>("patch"));
      return answer(ipc::update_instance(*bp, id, patch));
    }
    case C::StartInstance: {
      QRB_ARG(auto id, a.text("instanceId"));
      return answer(ipc::start_instance(*bp, id));
    }
    case C::StopInstance: {
      QRB_ARG(auto id, a.text("instanceId"));
      return answer(ipc::stop_instance(*bp, id));
    }
    case C::RestartInstance: {
      QRB_ARG(auto id, a.text("instanceId"));
      return answer(ipc::restart_instance(*bp, id));
    }
    case C::RemoveInstance: {
      QRB_ARG(auto id, a.text("instanceId"));
      return answer(ipc::remove_instance(*bp, id));
    }
    case C::InstanceDirPath: {
      QRB_ARG(auto id, a.text("instanceId"));
      return answer(ipc::instance_dir_path(*bp, id));
    }
    case C::PreflightInstance: {
      QRB_ARG(auto id, a.text("instanceId"));
      return answer(ipc::preflight_instance(*bp, id));
    }
    case C::ShareInstance: {
      QRB_ARG(auto id, a.text("instanceId"));
      QRB_ARG(bool secret, a.flag("includeSecret"));
      return answer(ipc::share_instance(*bp, id, secret));
    }
    case C::InstanceDetail: {
      QRB_ARG(auto id, a.text("instanceId"));
      return answer(ipc::instance_detail(*bp, id));
    }
    case C::InstanceLog: {
      QRB_ARG(auto id, a.text("instanceId"));
      QRB_ARG(auto lines, a.optional_count("lines"));
      return answer(ipc::instance_log(*bp, id, lines));
    }
    case C::InstanceMetrics: {
      QRB_ARG(auto id, a.text("instanceId"));
      return {true, config::to_json_compact(ipc::instance_metrics(*bp, id))};
    }
    case C::InstanceTopology: {
      QRB_ARG(auto id, a.text("instanceId"));
      return answer(ipc::instance_topology(*bp, id));
    }
    case C::InstanceNode: {
      QRB_ARG(auto id, a.text("instanceId"));
      return answer(ipc::instance_node(*bp, id));
    }
    case C::InstanceRoutes: {
      QRB_ARG(auto id, a.text("instanceId"));
      return answer(ipc::instance_routes(*bp, id));
    }
    case C::DashboardSummary: {
      QRB_ARG(bool fast, a.flag("fast"));
      return answer(ipc::dashboard_summary(*bp, fast));
    }
    case C::PurgeEvents:
      return answer(ipc::purge_events(*bp));
    case C::ExportDiagnostics:
      return answer(ipc::export_diagnostics(*bp));
    case C::OpenDiagnosticsDir: {
      const std::string dir = ipc::diagnostics_dir(*bp);  // under the lock; the tool starts after it
      if (auto r = shell.open_folder(dir); !r) return tool_failure(r.error());
      return null_reply();
    }
    case C::ListKernels:
      return answer(ipc::list_kernels(*bp));
    case C::ImportKernel: {
      QRB_ARG(auto in, a.record<kernel::ImportKernelInput>("input"));
      return answer(ipc::import_kernel(*bp, in));
    }
    case C::UninstallKernel: {
      QRB_ARG(auto v, a.text("version"));
      return answer(ipc::uninstall_kernel(*bp, v));
    }
    case C::ProbeKernel: {
      QRB_ARG(auto v, a.text("version"));
      return answer(ipc::probe_kernel(*bp, v));
    }
    case C::VerifyKernel: {
      QRB_ARG(auto v, a.text("version"));
      return answer(ipc::verify_kernel(*bp, v));
    }
    case C::SetDefaultKernel: {
      QRB_ARG(auto v, a.text("version"));
      return answer(ipc::set_default_kernel(*bp, v));
    }
    case C::ListServers:
      return answer(ipc::list_servers(*bp));
    case C::AddServer: {
      QRB_ARG(auto in, a.record<ipc::AddServerInput>("input"));
      return answer(ipc::add_server(*bp, in));
    }
    case C::UpdateServer: {
      QRB_ARG(auto id, a.text("serverId"));
      QRB_ARG(auto in, a.record<ipc::UpdateServerInput>("input"));
      return answer(ipc::update_server(*bp, id, in));
    }
    case C::RemoveServer: {
      QRB_ARG(auto id, a.text("serverId"));
      return answer(ipc::remove_server(*bp, id));
    }
    case C::ListServices:
      return answer(ipc::list_services(*bp));
    case C::AddService: {
      QRB_ARG(auto in, a.record<ipc::AddServiceInput>("input"));
      return answer(ipc::add_service(*bp, in));
    }
    case C::UpdateService: {
      QRB_ARG(auto id, a.text("serviceId"));
      QRB_ARG(auto in, a.record<ipc::AddServiceInput>("input"));
      return answer(ipc::update_service(*bp, id, in));
    }
    case C::RemoveService: {
      QRB_ARG(auto id, a.text("serviceId"));
      return answer(ipc::remove_service(*bp, id));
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
    case C::ListMembers:
      return answer(ipc::list_members(*bp));
    case C::UpsertMember: {
      QRB_ARG(auto id, a.optional_text("memberId"));
      QRB_ARG(auto in, a.record<ipc::UpsertMemberInput>("input"));
      return answer(ipc::upsert_member(*bp, as_view(id), in));
    }
    case C::RemoveMember: {
      QRB_ARG(auto id, a.text("memberId"));
      return answer(ipc::remove_member(*bp, id));
    }
    case C::InviteMember: {
      QRB_ARG(auto member, a.text("memberId"));
      QRB_ARG(auto inst, a.text("instanceId"));
      QRB_ARG(bool secret, a.flag("includeSecret"));
      return answer(ipc::invite_member(*bp, member, inst, secret));
    }
    case C::ListNetworks:
      return answer(ipc::list_networks(*bp));
    case C::UpsertNetwork: {
      QRB_ARG(auto in, a.record<ipc::UpsertNetworkInput>("input"));
      return answer(ipc::upsert_network(*bp, in));
    }
    case C::ListAclRules:
      return answer(ipc::list_acl_rules(*bp));
    case C::UpsertAclRule: {
      QRB_ARG(auto id, a.optional_text("ruleId"));
      QRB_ARG(auto in, a.record<ipc::UpsertAclRuleInput>("input"));
      return answer(ipc::upsert_acl_rule(*bp, as_view(id), in));
    }
    case C::RemoveAclRule: {
      QRB_ARG(auto id, a.text("ruleId"));
      return answer(ipc::remove_acl_rule(*bp, id));
    }
    case C::PreviewAcl:
      return answer(ipc::preview_acl(*bp));
    case C::ApplyAcl:
      return answer(ipc::apply_acl(*bp));
    case C::SystemInfo:
      return answer(ipc::system_info(*bp));
    case C::GetSettings:
      return answer(ipc::get_settings(*bp));
    case C::UpdateSettings: {
      QRB_ARG(auto in, a.record<ipc::UpdateSettingsInput>("input"));
      return answer(ipc::update_settings(*bp, in));
    }
    case C::ListenerDefaults:
      return {true, config::to_json_compact(ipc::listener_defaults())};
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
  }
  return rejected(ApiError::internal());
}

CommandTable::CommandTable(ShellHooks& shell, CommandOptions options)
    : impl_(std::make_unique<Impl>(shell, std::move(options))) {}

CommandTable::~CommandTable() { impl_->tasks.join_all(); }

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
