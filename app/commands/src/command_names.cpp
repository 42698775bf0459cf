#include "command_names.hpp"

#include <array>
#include <utility>

namespace qrb::commands {
namespace {

using C = Command;

constexpr std::array<std::pair<std::string_view, Command>, 63> kNames{{
    {"list_instances", C::ListInstances},
    {"get_instance", C::GetInstance},
    {"create_instance", C::CreateInstance},
    {"update_instance", C::UpdateInstance},
    {"start_instance", C::StartInstance},
    {"stop_instance", C::StopInstance},
    {"restart_instance", C::RestartInstance},
    {"remove_instance", C::RemoveInstance},
    {"instance_dir_path", C::InstanceDirPath},
    {"preflight_instance", C::PreflightInstance},
    {"share_instance", C::ShareInstance},
    {"instance_detail", C::InstanceDetail},
    {"instance_log", C::InstanceLog},
    {"instance_metrics", C::InstanceMetrics},
    {"instance_topology", C::InstanceTopology},
    {"instance_node", C::InstanceNode},
    {"instance_routes", C::InstanceRoutes},
    {"dashboard_summary", C::DashboardSummary},
    {"purge_events", C::PurgeEvents},
    {"export_diagnostics", C::ExportDiagnostics},
    {"open_diagnostics_dir", C::OpenDiagnosticsDir},
    {"list_kernels", C::ListKernels},
    {"import_kernel", C::ImportKernel},
    {"download_kernel", C::DownloadKernel},
    {"list_remote_kernels", C::ListRemoteKernels},
    {"uninstall_kernel", C::UninstallKernel},
    {"probe_kernel", C::ProbeKernel},
    {"verify_kernel", C::VerifyKernel},
    {"set_default_kernel", C::SetDefaultKernel},
    {"list_servers", C::ListServers},
    {"add_server", C::AddServer},
    {"update_server", C::UpdateServer},
    {"remove_server", C::RemoveServer},
    {"list_services", C::ListServices},
    {"add_service", C::AddService},
    {"update_service", C::UpdateService},
    {"remove_service", C::RemoveService},
    {"open_service", C::OpenService},
    {"service_copy_text", C::ServiceCopyText},
    {"list_members", C::ListMembers},
    {"upsert_member", C::UpsertMember},
    {"remove_member", C::RemoveMember},
    {"invite_member", C::InviteMember},
    {"list_networks", C::ListNetworks},
    {"upsert_network", C::UpsertNetwork},
    {"list_acl_rules", C::ListAclRules},
    {"upsert_acl_rule", C::UpsertAclRule},
    {"remove_acl_rule", C::RemoveAclRule},
    {"preview_acl", C::PreviewAcl},
    {"apply_acl", C::ApplyAcl},
    {"system_info", C::SystemInfo},
    {"get_settings", C::GetSettings},
    {"update_settings", C::UpdateSettings},
    {"listener_defaults", C::ListenerDefaults},
    {"probe_endpoints", C::ProbeEndpoints},
    {"dispatch_cmd", C::DispatchCmd},
    {"quit_app", C::QuitApp},
    {"quit_and_stop_all", C::QuitAndStopAll},
    {"restart_elevated", C::RestartElevated},
    {"hide_main_window", C::HideMainWindow},
    {"updater_enabled", C::UpdaterEnabled},
    {"open_releases_page", C::OpenReleasesPage},
    {"open_logs_dir", C::OpenLogsDir},
}};

}  // namespace

std::optional<Command> find_command(std::string_view name) {
  // Names are 8 to 20 bytes; the length is compared before any byte.
  if (name.size() < 8 || name.size() > 20) return std::nullopt;
  for (const auto& [n, c] : kNames)
    if (n.size() == name.size() && n == name) return c;
  return std::nullopt;
}

}  // namespace qrb::commands
