#include "qrb/ipc/dispatch.hpp"

#include <array>
#include <utility>

#include "qrb/config/text.hpp"
#include "qrb/ipc/acl_ops.hpp"
#include "qrb/ipc/book_ops.hpp"
#include "qrb/ipc/command_names.hpp"
#include "qrb/ipc/dashboard.hpp"
#include "qrb/ipc/diagnostics.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/ipc/kernel_commands.hpp"
#include "qrb/ipc/monitor_queries.hpp"
#include "qrb/ipc/settings_ops.hpp"

namespace qrb::ipc {

namespace dispatch_detail {

using config::ApiError;
using config::JsonValue;

const JsonValue* find_key(const JsonValue& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

ApiError missing_key(std::string_view key) {
  const std::string k(key);
  return ApiError::make("B1005", "缺少参数 `" + k + "`", "检查调用方入参结构")
      .with_detail("missing key `" + k + "`");
}

ApiError refused_value(std::string_view key, std::string reader_text) {
  return ApiError::make("B1005", "参数 `" + std::string(key) + "` 结构不合法",
                        "对照 api 定义检查字段名与类型")
      .with_detail(std::move(reader_text));
}

}  // namespace dispatch_detail

namespace {

using config::ApiError;
using config::JsonValue;
using namespace dispatch_detail;

using Cmd = BackendCommand;

using Answer = Result<JsonValue, ApiError>;

template <class T>
Answer answer(Result<T, ApiError> r) {
  if (!r) return fail(std::move(r).error());
  if constexpr (std::is_void_v<T>) {
    return JsonValue(nullptr);
  } else {
    return config::to_json_value(*r);
  }
}

Answer run(SharedBackend& b, Cmd cmd, const JsonValue& a) {
  switch (cmd) {
    case Cmd::ListInstances:
      return answer(list_instances(b));
    case Cmd::GetInstance: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(get_instance(b, id));
    }
    case Cmd::CreateInstance: {
      QRB_ASSIGN(auto in, take_arg<CreateInstanceInput>(a, "input"));
      return answer(create_instance(b, in));
    }
    case Cmd::UpdateInstance: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      QRB_ASSIGN(auto patch, take_arg<UpdateInstanceInput>(a, "patch"));
      return answer(update_instance(b, id, patch));
    }
    case Cmd::StartInstance: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(start_instance(b, id));
    }
    case Cmd::StopInstance: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(stop_instance(b, id));
    }
    case Cmd::RestartInstance: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(restart_instance(b, id));
    }
    case Cmd::RemoveInstance: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(remove_instance(b, id));
    }
    case Cmd::InstanceDirPath: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(instance_dir_path(b, id));
    }
    case Cmd::PreflightInstance: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(preflight_instance(b, id));
    }
    case Cmd::ShareInstance: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(share_instance(b, id, take_flag_arg(a, "includeSecret")));
    }
    case Cmd::InstanceDetail: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(instance_detail(b, id));
    }
    case Cmd::InstanceLog: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(instance_log(b, id, take_count_arg(a, "lines")));
    }
    case Cmd::InstanceMetrics: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return config::to_json_value(instance_metrics(b, id));
    }
    case Cmd::InstanceTopology: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(instance_topology(b, id));
    }
    case Cmd::InstanceNode: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(instance_node(b, id));
    }
    case Cmd::InstanceRoutes: {
      QRB_ASSIGN(auto id, take_str_arg(a, "instanceId"));
      return answer(instance_routes(b, id));
    }
    case Cmd::DashboardSummary: {
      return answer(dashboard_summary(b, take_flag_arg(a, "fast")));
    }
    case Cmd::PurgeEvents:
      return answer(purge_events(b));
    case Cmd::ExportDiagnostics:
      return answer(export_diagnostics(b));
    case Cmd::ListKernels:
      return answer(list_kernels(b));
    case Cmd::ImportKernel: {
      QRB_ASSIGN(auto in, take_arg<kernel::ImportKernelInput>(a, "input"));
      return answer(import_kernel(b, in));
    }
    case Cmd::DownloadKernel: {
      QRB_ASSIGN(auto in, take_arg<kernel::DownloadKernelInput>(a, "input"));
      return answer(download_kernel(b, in));
    }
    case Cmd::ListRemoteKernels:
      return answer(list_remote_kernels(b));
    case Cmd::UninstallKernel: {
      QRB_ASSIGN(auto v, take_str_arg(a, "version"));
      return answer(uninstall_kernel(b, v));
    }
    case Cmd::ProbeKernel: {
      QRB_ASSIGN(auto v, take_str_arg(a, "version"));
      return answer(probe_kernel(b, v));
    }
    case Cmd::VerifyKernel: {
      QRB_ASSIGN(auto v, take_str_arg(a, "version"));
      return answer(verify_kernel(b, v));
    }
    case Cmd::SetDefaultKernel: {
      QRB_ASSIGN(auto v, take_str_arg(a, "version"));
      return answer(set_default_kernel(b, v));
    }
    case Cmd::ListServers:
      return answer(list_servers(b));
    case Cmd::AddServer: {
      QRB_ASSIGN(auto in, take_arg<AddServerInput>(a, "input"));
      return answer(add_server(b, in));
    }
    case Cmd::UpdateServer: {
      QRB_ASSIGN(auto id, take_str_arg(a, "serverId"));
      QRB_ASSIGN(auto in, take_arg<UpdateServerInput>(a, "input"));
      return answer(update_server(b, id, in));
    }
    case Cmd::RemoveServer: {
      QRB_ASSIGN(auto id, take_str_arg(a, "serverId"));
      return answer(remove_server(b, id));
    }
    case Cmd::ListServices:
      return answer(list_services(b));
    case Cmd::AddService: {
      QRB_ASSIGN(auto in, take_arg<AddServiceInput>(a, "input"));
      return answer(add_service(b, in));
    }
    case Cmd::UpdateService: {
      QRB_ASSIGN(auto id, take_str_arg(a, "serviceId"));
      QRB_ASSIGN(auto in, take_arg<AddServiceInput>(a, "input"));
      return answer(update_service(b, id, in));
    }
    case Cmd::RemoveService: {
      QRB_ASSIGN(auto id, take_str_arg(a, "serviceId"));
      return answer(remove_service(b, id));
    }
    case Cmd::ListMembers:
      return answer(list_members(b));
    case Cmd::UpsertMember: {
      auto id = take_opt_str_arg(a, "memberId");
      QRB_ASSIGN(auto in, take_arg<UpsertMemberInput>(a, "input"));
      return answer(upsert_member(b, id ? std::optional<std::string_view>(*id) : std::nullopt, in));
    }
    case Cmd::RemoveMember: {
      QRB_ASSIGN(auto id, take_str_arg(a, "memberId"));
      return answer(remove_member(b, id));
    }
    case Cmd::InviteMember: {
      const bool secret = take_flag_arg(a, "includeSecret");
      QRB_ASSIGN(auto member, take_str_arg(a, "memberId"));
      QRB_ASSIGN(auto inst, take_str_arg(a, "instanceId"));
      return answer(invite_member(b, member, inst, secret));
    }
    case Cmd::ListNetworks:
      return answer(list_networks(b));
    case Cmd::UpsertNetwork: {
      QRB_ASSIGN(auto in, take_arg<UpsertNetworkInput>(a, "input"));
      return answer(upsert_network(b, in));
    }
    case Cmd::ListAclRules:
      return answer(list_acl_rules(b));
    case Cmd::UpsertAclRule: {
      auto id = take_opt_str_arg(a, "ruleId");
      QRB_ASSIGN(auto in, take_arg<UpsertAclRuleInput>(a, "input"));
      return answer(upsert_acl_rule(b, id ? std::optional<std::string_view>(*id) : std::nullopt, in));
    }
    case Cmd::RemoveAclRule: {
      QRB_ASSIGN(auto id, take_str_arg(a, "ruleId"));
      return answer(remove_acl_rule(b, id));
    }
    case Cmd::PreviewAcl:
      return answer(preview_acl(b));
    case Cmd::ApplyAcl:
      return answer(apply_acl(b));
    case Cmd::SystemInfo:
      return answer(system_info(b));
    case Cmd::GetSettings:
      return answer(get_settings(b));
    case Cmd::UpdateSettings: {
      QRB_ASSIGN(auto in, take_arg<UpdateSettingsInput>(a, "input"));
      return answer(update_settings(b, in));
    }
    case Cmd::ListenerDefaults:
      return config::to_json_value(listener_defaults());
  }
  return fail(ApiError::internal());
}

}  // namespace

Result<std::string, ApiError> take_str_arg(const JsonValue& args, std::string_view key) {
  const auto* v = find_key(args, key);
  if (!v) return fail(missing_key(key));
  auto text = config::read_json<std::string>(*v);
  if (!text) return fail(refused_value(key, std::move(text).error()));
  if (config::is_blank(*text))
    return fail(ApiError::make("B1005", "参数 `" + std::string(key) + "` 不能为空", "检查调用方入参"));
  return std::move(text).value();
}

bool take_flag_arg(const JsonValue& args, std::string_view key) {
  const auto* v = find_key(args, key);
  return v && v->is_boolean() && v->get<bool>();
}

std::optional<std::uint64_t> take_count_arg(const JsonValue& args, std::string_view key) {
  const auto* v = find_key(args, key);
  if (!v || !v->is_number_unsigned()) return std::nullopt;
  return v->get<std::uint64_t>();
}

std::optional<std::string> take_opt_str_arg(const JsonValue& args, std::string_view key) {
  const auto* v = find_key(args, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

bool is_dispatch_name(std::string_view name) { return find_backend_command(name).has_value(); }

Result<JsonValue, ApiError> dispatch(SharedBackend& backend, std::string_view name, JsonValue args) {
  auto cmd = find_backend_command(name);
  if (!cmd)
    return fail(
        ApiError::make("B1006", "未知命令 `" + std::string(name) + "`", "前后端版本不一致，请重新构建前端"));
  return run(backend, *cmd, args);
}

}  // namespace qrb::ipc
