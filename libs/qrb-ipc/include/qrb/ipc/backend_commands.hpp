#pragma once
// What each backend command reads and runs, written once for both request paths: the by-name
// dispatcher and the program's command table. Each path brings its own reading of an argument
// kind (how lenient it is, the form of its refusal) and its own form of the answer, so either
// path answers exactly as it always has.
//
// A path `p` provides, with E its refusal type:
//   Answer                                        what the path answers
//   p.text(key), p.flag(key), p.optional_text(key), p.optional_count(key), p.record<T>(key)
//                                                 Result<value, E>, read in the order below
//   p.raw(key)                                    the value under key as sent (null when
//                                                 absent or unreadable), for a look before
//                                                 it is read
//   p.refuse(E), p.answer(Result<T, ApiError>), p.value(T), p.internal_error()
//   p.download_progress()                         where a download reports its progress
#include <optional>
#include <string_view>
#include <utility>

#include "qrb/ipc/acl_ops.hpp"
#include "qrb/ipc/book_ops.hpp"
#include "qrb/ipc/command_names.hpp"
#include "qrb/ipc/dashboard.hpp"
#include "qrb/ipc/diagnostics.hpp"
#include "qrb/ipc/instance_input_numbers.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/ipc/kernel_commands.hpp"
#include "qrb/ipc/monitor_queries.hpp"
#include "qrb/ipc/settings_ops.hpp"
#include "qrb/platform/result.hpp"

#define QRB_PATH_ARG(decl, expr) QRB_PATH_ARG_IMPL(QRB_CONCAT(qrb_path_arg_, __LINE__), decl, expr)
#define QRB_PATH_ARG_IMPL(tmp, decl, expr)           \
  auto tmp = (expr);                                 \
  if (!tmp) return p.refuse(std::move(tmp).error()); \
  decl = std::move(tmp).value()

namespace qrb::ipc {

namespace command_detail {
inline std::optional<std::string_view> as_view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}
inline Result<void, config::ApiError> refusal(config::ApiError e) { return fail(std::move(e)); }
}  // namespace command_detail

// `b` may be null only for the commands that take no state (listener_defaults).
template <class Path>
typename Path::Answer run_backend_command(Path& p, SharedBackend* b, BackendCommand cmd) {
  using Cmd = BackendCommand;
  using command_detail::as_view;
  switch (cmd) {
    case Cmd::ListInstances:
      return p.answer(list_instances(*b));
    case Cmd::GetInstance: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      return p.answer(get_instance(*b, id));
    }
    case Cmd::CreateInstance: {
      if (auto bad = create_input_number_error(p.raw("input")))
        return p.answer(command_detail::refusal(std::move(*bad)));
      QRB_PATH_ARG(auto in, p.template record<CreateInstanceInput>("input"));
      return p.answer(create_instance(*b, in));
    }
    case Cmd::UpdateInstance: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      if (auto bad = update_input_number_error(p.raw("patch")))
        return p.answer(command_detail::refusal(std::move(*bad)));
      QRB_PATH_ARG(auto patch, p.template record<UpdateInstanceInput>("patch"));
      return p.answer(update_instance(*b, id, patch));
    }
    case Cmd::StartInstance: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      return p.answer(start_instance(*b, id));
    }
    case Cmd::StopInstance: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      return p.answer(stop_instance(*b, id));
    }
    case Cmd::RestartInstance: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      return p.answer(restart_instance(*b, id));
    }
    case Cmd::RemoveInstance: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      return p.answer(remove_instance(*b, id));
    }
    case Cmd::InstanceDirPath: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      return p.answer(instance_dir_path(*b, id));
    }
    case Cmd::PreflightInstance: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      return p.answer(preflight_instance(*b, id));
    }
    case Cmd::ShareInstance: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      QRB_PATH_ARG(bool secret, p.flag("includeSecret"));
      return p.answer(share_instance(*b, id, secret));
    }
    case Cmd::InstanceDetail: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      return p.answer(instance_detail(*b, id));
    }
    case Cmd::InstanceLog: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      QRB_PATH_ARG(auto lines, p.optional_count("lines"));
      return p.answer(instance_log(*b, id, lines));
    }
    case Cmd::InstanceMetrics: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      return p.value(instance_metrics(*b, id));
    }
    case Cmd::InstanceTopology: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      return p.answer(instance_topology(*b, id));
    }
    case Cmd::InstanceNode: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      return p.answer(instance_node(*b, id));
    }
    case Cmd::InstanceRoutes: {
      QRB_PATH_ARG(auto id, p.text("instanceId"));
      return p.answer(instance_routes(*b, id));
    }
    case Cmd::DashboardSummary: {
      QRB_PATH_ARG(bool fast, p.flag("fast"));
      return p.answer(dashboard_summary(*b, fast));
    }
    case Cmd::PurgeEvents:
      return p.answer(purge_events(*b));
    case Cmd::ExportDiagnostics:
      return p.answer(export_diagnostics(*b));
    case Cmd::ListKernels:
      return p.answer(list_kernels(*b));
    case Cmd::ImportKernel: {
      QRB_PATH_ARG(auto in, p.template record<kernel::ImportKernelInput>("input"));
      return p.answer(import_kernel(*b, in));
    }
    case Cmd::DownloadKernel: {
      QRB_PATH_ARG(auto in, p.template record<kernel::DownloadKernelInput>("input"));
      return p.answer(download_kernel(*b, in, p.download_progress()));
    }
    case Cmd::ListRemoteKernels:
      return p.answer(list_remote_kernels(*b));
    case Cmd::UninstallKernel: {
      QRB_PATH_ARG(auto v, p.text("version"));
      return p.answer(uninstall_kernel(*b, v));
    }
    case Cmd::ProbeKernel: {
      QRB_PATH_ARG(auto v, p.text("version"));
      return p.answer(probe_kernel(*b, v));
    }
    case Cmd::VerifyKernel: {
      QRB_PATH_ARG(auto v, p.text("version"));
      return p.answer(verify_kernel(*b, v));
    }
    case Cmd::SetDefaultKernel: {
      QRB_PATH_ARG(auto v, p.text("version"));
      return p.answer(set_default_kernel(*b, v));
    }
    case Cmd::ListServers:
      return p.answer(list_servers(*b));
    case Cmd::AddServer: {
      QRB_PATH_ARG(auto in, p.template record<AddServerInput>("input"));
      return p.answer(add_server(*b, in));
    }
    case Cmd::UpdateServer: {
      QRB_PATH_ARG(auto id, p.text("serverId"));
      QRB_PATH_ARG(auto in, p.template record<UpdateServerInput>("input"));
      return p.answer(update_server(*b, id, in));
    }
    case Cmd::RemoveServer: {
      QRB_PATH_ARG(auto id, p.text("serverId"));
      return p.answer(remove_server(*b, id));
    }
    case Cmd::ListServices:
      return p.answer(list_services(*b));
    case Cmd::AddService: {
      QRB_PATH_ARG(auto in, p.template record<AddServiceInput>("input"));
      return p.answer(add_service(*b, in));
    }
    case Cmd::UpdateService: {
      QRB_PATH_ARG(auto id, p.text("serviceId"));
      QRB_PATH_ARG(auto in, p.template record<AddServiceInput>("input"));
      return p.answer(update_service(*b, id, in));
    }
    case Cmd::RemoveService: {
      QRB_PATH_ARG(auto id, p.text("serviceId"));
      return p.answer(remove_service(*b, id));
    }
    case Cmd::ListMembers:
      return p.answer(list_members(*b));
    case Cmd::UpsertMember: {
      QRB_PATH_ARG(auto id, p.optional_text("memberId"));
      QRB_PATH_ARG(auto in, p.template record<UpsertMemberInput>("input"));
      return p.answer(upsert_member(*b, as_view(id), in));
    }
    case Cmd::RemoveMember: {
      QRB_PATH_ARG(auto id, p.text("memberId"));
      return p.answer(remove_member(*b, id));
    }
    case Cmd::InviteMember: {
      QRB_PATH_ARG(auto member, p.text("memberId"));
      QRB_PATH_ARG(auto inst, p.text("instanceId"));
      QRB_PATH_ARG(bool secret, p.flag("includeSecret"));
      return p.answer(invite_member(*b, member, inst, secret));
    }
    case Cmd::ListNetworks:
      return p.answer(list_networks(*b));
    case Cmd::UpsertNetwork: {
      QRB_PATH_ARG(auto in, p.template record<UpsertNetworkInput>("input"));
      return p.answer(upsert_network(*b, in));
    }
    case Cmd::ListAclRules:
      return p.answer(list_acl_rules(*b));
    case Cmd::UpsertAclRule: {
      QRB_PATH_ARG(auto id, p.optional_text("ruleId"));
      QRB_PATH_ARG(auto in, p.template record<UpsertAclRuleInput>("input"));
      return p.answer(upsert_acl_rule(*b, as_view(id), in));
    }
    case Cmd::RemoveAclRule: {
      QRB_PATH_ARG(auto id, p.text("ruleId"));
      return p.answer(remove_acl_rule(*b, id));
    }
    case Cmd::PreviewAcl:
      return p.answer(preview_acl(*b));
    case Cmd::ApplyAcl:
      return p.answer(apply_acl(*b));
    case Cmd::SystemInfo:
      return p.answer(system_info(*b));
    case Cmd::GetSettings:
      return p.answer(get_settings(*b));
    case Cmd::UpdateSettings: {
      QRB_PATH_ARG(auto in, p.template record<UpdateSettingsInput>("input"));
      return p.answer(update_settings(*b, in));
    }
    case Cmd::ListenerDefaults:
      return p.value(listener_defaults());
  }
  return p.internal_error();
}

}  // namespace qrb::ipc
