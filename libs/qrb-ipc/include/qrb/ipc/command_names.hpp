#pragma once
// The commands the backend answers by name, declared once: the by-name dispatcher serves exactly
// these, and the program's command table adds its window and shell commands to them.
#include <cstddef>
#include <optional>
#include <string_view>

// X(Identifier, "wire_name") for each command.
#define QRB_BACKEND_COMMANDS(X)               \
  X(ListInstances, "list_instances")          \
  X(GetInstance, "get_instance")              \
  X(CreateInstance, "create_instance")        \
  X(UpdateInstance, "update_instance")        \
  X(StartInstance, "start_instance")          \
  X(StopInstance, "stop_instance")            \
  X(RestartInstance, "restart_instance")      \
  X(RemoveInstance, "remove_instance")        \
  X(InstanceDirPath, "instance_dir_path")     \
  X(PreflightInstance, "preflight_instance")  \
  X(ShareInstance, "share_instance")          \
  X(InstanceDetail, "instance_detail")        \
  X(InstanceLog, "instance_log")              \
  X(InstanceMetrics, "instance_metrics")      \
  X(InstanceTopology, "instance_topology")    \
  X(InstanceNode, "instance_node")            \
  X(InstanceRoutes, "instance_routes")        \
  X(DashboardSummary, "dashboard_summary")    \
  X(PurgeEvents, "purge_events")              \
  X(ExportDiagnostics, "export_diagnostics")  \
  X(ListKernels, "list_kernels")              \
  X(ImportKernel, "import_kernel")            \
  X(DownloadKernel, "download_kernel")        \
  X(ListRemoteKernels, "list_remote_kernels") \
  X(UninstallKernel, "uninstall_kernel")      \
  X(ProbeKernel, "probe_kernel")              \
  X(VerifyKernel, "verify_kernel")            \
  X(SetDefaultKernel, "set_default_kernel")   \
  X(ListServers, "list_servers")              \
  X(AddServer, "add_server")                  \
  X(UpdateServer, "update_server")            \
  X(RemoveServer, "remove_server")            \
  X(ListServices, "list_services")            \
  X(AddService, "add_service")                \
  X(UpdateService, "update_service")          \
  X(RemoveService, "remove_service")          \
  X(ListMembers, "list_members")              \
  X(UpsertMember, "upsert_member")            \
  X(RemoveMember, "remove_member")            \
  X(InviteMember, "invite_member")            \
  X(ListNetworks, "list_networks")            \
  X(UpsertNetwork, "upsert_network")          \
  X(ListAclRules, "list_acl_rules")           \
  X(UpsertAclRule, "upsert_acl_rule")         \
  X(RemoveAclRule, "remove_acl_rule")         \
  X(PreviewAcl, "preview_acl")                \
  X(ApplyAcl, "apply_acl")                    \
  X(SystemInfo, "system_info")                \
  X(GetSettings, "get_settings")              \
  X(UpdateSettings, "update_settings")        \
  X(ListenerDefaults, "listener_defaults")

namespace qrb::ipc {

#define QRB_BACKEND_COMMAND_COUNT(id, name) +1
inline constexpr std::size_t kBackendCommandCount = 0 QRB_BACKEND_COMMANDS(QRB_BACKEND_COMMAND_COUNT);
#undef QRB_BACKEND_COMMAND_COUNT

enum class BackendCommand {
#define QRB_BACKEND_COMMAND_ENUM(id, name) id,
  QRB_BACKEND_COMMANDS(QRB_BACKEND_COMMAND_ENUM)
#undef QRB_BACKEND_COMMAND_ENUM
};

// Exact, byte for byte: case and white space count.
std::optional<BackendCommand> find_backend_command(std::string_view name);

}  // namespace qrb::ipc
