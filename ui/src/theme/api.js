// The command table: every view reaches the backend through these methods, which
// name the command and build its argument object. Views never spell either.
import { callCommand } from './backend.js';

const call = callCommand;

// A new record is asked for by leaving the id key out altogether (not null).
function withOptionalId(key, id, input) {
  return id === undefined || id === null ? { input } : { [key]: id, input };
}

export const api = {
  systemInfo: () => call('system_info'),
  settings: () => call('get_settings'),
  updateSettings: (input) => call('update_settings', { input }),
  shareInstance: (id, includeSecret = false) => call('share_instance', { instanceId: id, includeSecret }),
  dashboard: (fast = false) => call('dashboard_summary', { fast }),
  listenerDefaults: () => call('listener_defaults'),

  networks: () => call('list_networks'),
  upsertNetwork: (input) => call('upsert_network', { input }),

  listServers: () => call('list_servers'),
  probeEndpoints: (targets) => call('probe_endpoints', { targets }),
  addServer: (input) => call('add_server', { input }),
  updateServer: (id, input) => call('update_server', { serverId: id, input }),
  removeServer: (id) => call('remove_server', { serverId: id }),

  listServices: () => call('list_services'),
  addService: (input) => call('add_service', { input }),
  updateService: (id, input) => call('update_service', { serviceId: id, input }),
  removeService: (id) => call('remove_service', { serviceId: id }),
  openService: (id) => call('open_service', { serviceId: id }),
  serviceCopyText: (id) => call('service_copy_text', { serviceId: id }),

  aclRules: () => call('list_acl_rules'),
  upsertAclRule: (input, ruleId) => call('upsert_acl_rule', withOptionalId('ruleId', ruleId, input)),
  removeAclRule: (id) => call('remove_acl_rule', { ruleId: id }),
  previewAcl: () => call('preview_acl'),
  applyAcl: () => call('apply_acl'),

  members: () => call('list_members'),
  upsertMember: (input, memberId) => call('upsert_member', withOptionalId('memberId', memberId, input)),
  removeMember: (id) => call('remove_member', { memberId: id }),
  inviteMember: (memberId, instanceId, includeSecret = false) =>
    call('invite_member', { memberId, instanceId, includeSecret }),

  exportDiagnostics: () => call('export_diagnostics'),
  openDiagnosticsDir: () => call('open_diagnostics_dir'),
  openLogsDir: () => call('open_logs_dir'),
  purgeEvents: () => call('purge_events'),

  listInstances: () => call('list_instances'),
  getInstance: (id) => call('get_instance', { instanceId: id }),
  preflight: (id) => call('preflight_instance', { instanceId: id }),
  start: (id) => call('start_instance', { instanceId: id }),
  stop: (id) => call('stop_instance', { instanceId: id }),
  restart: (id) => call('restart_instance', { instanceId: id }),
  remove: (id) => call('remove_instance', { instanceId: id }),
  create: (input) => call('create_instance', { input }),
  update: (id, patch) => call('update_instance', { instanceId: id, patch }),
  metrics: (id) => call('instance_metrics', { instanceId: id }),
  topology: (id) => call('instance_topology', { instanceId: id }),
  node: (id) => call('instance_node', { instanceId: id }),
  detail: (id) => call('instance_detail', { instanceId: id }),
  routes: (id) => call('instance_routes', { instanceId: id }),
  log: (id, lines = 200) => call('instance_log', { instanceId: id, lines }),

  kernels: () => call('list_kernels'),
  importKernel: (input) => call('import_kernel', { input }),
  verifyKernel: (version) => call('verify_kernel', { version }),
  probeKernel: (version) => call('probe_kernel', { version }),
  remoteKernels: () => call('list_remote_kernels'),
  downloadKernel: (input) => call('download_kernel', { input }),
  setDefaultKernel: (version) => call('set_default_kernel', { version }),
  uninstallKernel: (version) => call('uninstall_kernel', { version }),

  restartElevated: () => call('restart_elevated'),
  quitApp: () => call('quit_app'),
  hideMainWindow: () => call('hide_main_window'),
  quitAndStopAll: () => call('quit_and_stop_all'),
};
