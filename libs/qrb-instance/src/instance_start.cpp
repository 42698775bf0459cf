#include "qrb/instance/instance_start.hpp"

#include <algorithm>

#include "qrb/config/config_store.hpp"
#include "qrb/config/secret_store.hpp"
#include "qrb/config/text.hpp"
#include "qrb/instance/core_doc.hpp"
#include "qrb/instance/kernel_stamp.hpp"
#include "qrb/instance/launch_hint.hpp"
#include "qrb/instance/log_masking.hpp"
#include "qrb/kernel/install.hpp"
#include "qrb/kernel/probe.hpp"
#include "qrb/kernel/version.hpp"
#include "qrb/process/kernel_command.hpp"
#include "qrb/process/kernel_launch.hpp"

namespace qrb::instance {
namespace {

using config::ErrorKind;
using config::InstanceConfig;

void add_finding(std::vector<ErrorKind>& out, ErrorKind k) {
  if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
}

struct WantedPort {
  std::uint16_t port;
  std::string_view use;
};

std::vector<WantedPort> instance_ports(const InstanceConfig& c) {
  std::vector<WantedPort> ports;
  for (WantedPort p : {WantedPort{c.listeners.tcp, "TCP"}, WantedPort{c.listeners.udp, "UDP"},
                       WantedPort{c.listeners.wg, "WireGuard"}})
    if (p.port != 0) ports.push_back(p);
  if (c.socks5_port && *c.socks5_port != 0) ports.push_back({*c.socks5_port, "SOCKS5"});
  return ports;
}

bool secret_readable(const InstanceManager& m, const InstanceConfig& c) {
  auto ref = config::SecretRef::parse(c.network.secret_ref);
  return ref && m.secrets().get(*ref).has_value();
}

Result<std::string, ManagerError> get_secret(const InstanceManager& m, const InstanceConfig& c) {
  auto ref = config::SecretRef::parse(c.network.secret_ref);
  if (!ref) return fail(ManagerError::store(std::move(ref).error()));
  auto secret = m.secrets().get(*ref);
  if (!secret) return fail(ManagerError::store(std::move(secret).error()));
  return std::move(secret).value();
}

// Gives a start's booked ports back unless the start went through.
class PortBooking {
 public:
  PortBooking(InstanceManager& m, std::string_view id) : m_(m), id_(id) {}
  PortBooking(const PortBooking&) = delete;
  PortBooking& operator=(const PortBooking&) = delete;
  ~PortBooking() {
    if (!kept_) (void)m_.ports().release_ports(id_);
  }
  void keep() { kept_ = true; }

 private:
  InstanceManager& m_;
  std::string id_;
  bool kept_ = false;
};

constexpr std::string_view kElevateMessage = "以管理员身份重新启动 Quorbel 后再启动 TUN 实例";

}  // namespace

Result<std::vector<ErrorKind>, ManagerError> prepare_start(InstanceManager& m, RuntimeDeps& deps,
                                                           std::string_view id) {
  QRB_ASSIGN(InstanceConfig c, m.load_instance_config(id));
  std::vector<ErrorKind> findings;

  if (auto version = kernel::normalize_version(c.kernel_version); !version) {
    add_finding(findings, ErrorKind::KernelUnsupported);
  } else if (!kernel::is_installed(m.kernels(), *version)) {
    add_finding(findings, ErrorKind::KernelMissing);
  } else {
    auto check = kernel::verify_installed_kernel(m.kernels(), *version);
    if (!check || !check->core_ok || !check->cli_ok) add_finding(findings, ErrorKind::KernelChecksumMismatch);
  }

  if (!secret_readable(m, c)) add_finding(findings, ErrorKind::SecretUnavailable);

  if (c.kind == config::InstanceKind::Tun && !deps.elevated())
    add_finding(findings, ErrorKind::PermissionRequired);

  auto all = m.load_instance_configs();
  if (all) {
    for (const auto& [a, b] : subnet_conflicts(*all))
      if (a == id || b == id) add_finding(findings, ErrorKind::SubnetConflict);
  }

  if (!m.process_info(id) && find_port_conflict(m, deps, c, all ? *all : std::vector<InstanceConfig>{}))
    add_finding(findings, ErrorKind::PortConflict);
  return findings;
}

std::optional<PortConflict> find_port_conflict(InstanceManager& m, const RuntimeDeps& deps,
                                               const InstanceConfig& c,
                                               const std::vector<InstanceConfig>& all) {
  const auto wanted = instance_ports(c);
  if (wanted.empty()) return std::nullopt;
  const auto& booked = m.ports().book().allocated;
  for (const auto& other : all) {
    if (other.id == c.id || !m.process_info(other.id)) continue;
    std::vector<std::uint16_t> held = {other.listeners.tcp, other.listeners.udp, other.listeners.wg};
    if (other.socks5_port) held.push_back(*other.socks5_port);
    if (auto it = booked.find(other.id); it != booked.end() && it->second.rpc != 0)
      held.push_back(it->second.rpc);
    for (const auto& w : wanted)
      if (std::find(held.begin(), held.end(), w.port) != held.end())
        return PortConflict{w.port, std::string(w.use), other.id, other.name};
  }
  for (const auto& w : wanted)
    if (!deps.port_free(w.port)) return PortConflict{w.port, std::string(w.use), {}, {}};
  return std::nullopt;
}

Result<InstanceStatus, ManagerError> start_instance_runtime(InstanceManager& m, RuntimeDeps& deps,
                                                            std::string_view id, const WaitOutside& outside) {
  if (m.processes().count(id) || m.process_info(id))
    return fail(ManagerError::already_running(std::string(id)));
  if (auto it = m.restarts().find(id); it != m.restarts().end()) m.restarts().erase(it);
  QRB_ASSIGN(InstanceConfig c, m.load_instance_config(id));

  InstanceStatus status = m.compute_status(c);
  InstanceManager::enter_starting(status);
  TransitionScope busy(m, id, status);
  auto started = start_kernel_process(m, deps, c, status, outside);
  if (!started) {
    status.state = InstanceState::Faulted;
    status.fault = fault_kind(started.error());
    status.rpc_unreachable = false;
    status.since = config::utc_timestamp();
    m.statuses().insert_or_assign(std::string(id), status);
    return fail(std::move(started).error());
  }
  if (status.state == InstanceState::Starting) {
    status.state = InstanceState::Running;
    status.since = config::utc_timestamp();
    status.fault.reset();
    status.rpc_unreachable = false;
  }
  status.restart_count = 0;
  m.restarts().insert_or_assign(std::string(id), RestartRecord{deps.clock->monotonic_ms(), std::nullopt, 0});
  m.statuses().insert_or_assign(std::string(id), status);
  return status;
}

Result<void, ManagerError> start_kernel_process(InstanceManager& m, RuntimeDeps& deps,
                                                const InstanceConfig& config, InstanceStatus& status,
                                                const WaitOutside& outside) {
  TransitionScope busy(m, config.id, status);
  auto version = kernel::normalize_version(config.kernel_version);
  if (!version) return fail(ManagerError::kernel(std::move(version).error()));
  auto installed = kernel::ensure_kernel_intact(m.kernels(), *version);
  if (!installed) return fail(ManagerError::kernel(std::move(installed).error()));
  if (installed->manifest.capabilities.empty()) {
    const kernel::KernelStore kernels = m.kernels();
    kernel::ProbeRunner& runner = *deps.probes;
    outside([&] { (void)kernel::probe_capabilities(kernels, *version, runner); });
    installed = kernel::load_installed_kernel(m.kernels(), *version);
    if (!installed) return fail(ManagerError::kernel(std::move(installed).error()));
  }

  QRB_ASSIGN(std::string secret, get_secret(m, config));

  if (config.kind == config::InstanceKind::Tun && !deps.elevated())
    return fail(ManagerError::kind(ErrorKind::PermissionRequired, std::string(kElevateMessage)));

  auto ports = m.ports().allocate_ports(config.id);
  if (!ports) return fail(ManagerError::instance(std::move(ports).error()));
  PortBooking booking(m, config.id);

  auto core_path = m.store().write_core_config(config, secret, build_core_doc);
  if (!core_path) return fail(ManagerError::store(std::move(core_path).error()));

  const auto log_path =
      m.store().instance_logs_dir(config.id) / kernel_log_file_name(config::utc_timestamp());

  process::KernelCommandInput input;
  input.instance_id = config.id;
  input.kind = config.kind;
  input.kernel = &*installed;
  input.config_path = *core_path;
  input.log_path = log_path;
  input.hostname = config::instance_hostname(config);
  input.rpc_port = ports->rpc;
  input.dev_name = config.advanced.dev_name;
  process::LaunchSpec spec = process::build_kernel_command(input);
  spec.log_beneath = m.store().home();
  spec.program_beneath = m.store().home();
  auto launched = process::spawn_kernel(m.spawner(), spec, ports->rpc);
  if (!launched) return fail(ManagerError::instance(std::move(launched).error()));

  outside([&] { deps.clock->sleep_ms(kStartSettleMs); });
  if (auto code = process::has_exited(launched->child)) {
    const std::string tail =
        kernel_log_tail_text(log_path, m.store().home(), kernel_log_secrets(config, secret), 12);
    auto hint = kernel_failure_hint(tail, deps.elevated(), static_cast<std::int32_t>(*code));
    return fail(ManagerError::kind(hint.kind, std::move(hint.message)));
  }

  booking.keep();
  const std::uint32_t pid = launched->child.pid();
  status.pid = pid;
  status.rpc_port = ports->rpc;
  InstanceConfig recorded = config;
  recorded.runtime.rpc_port = ports->rpc;
  recorded.runtime.pid = pid;
  if (m.store().save_instance(recorded))
    (void)record_kernel_stamp(m.store(), config.id, KernelStamp{pid, launched->child.start_ticks()});
  m.processes().insert_or_assign(config.id, std::move(*launched));
  m.next_run(config.id);
  m.keep_run_record(config.id, RunRecord{m.run_serial(config.id), control_context(*installed, ports->rpc),
                                         config.name, config.kind, config.kernel_version});
  return {};
}

Result<InstanceConfig, ManagerError> save_new_instance(InstanceManager& m, InstanceConfig config,
                                                       std::string_view secret) {
  if (config::is_blank(secret))
    return fail(ManagerError::kind(ErrorKind::SecretUnavailable, "network secret must not be empty"));
  // The folder comes first, the secret next, the profile last: a crash at any step leaves a
  // folder without a profile, which the start-up sweep recognises as a create of ours and clears
  // with its secret; a secret with no folder at all is never taken for a leftover.
  if (auto dir = m.store().begin_instance_dir(config.id); !dir)
    return fail(ManagerError::store(std::move(dir).error()));
  auto ref = m.secrets().put(config.id, secret);
  if (!ref) {
    m.store().abandon_instance_dir(config.id);
    return fail(ManagerError::store(std::move(ref).error()));
  }
  config.network.secret_ref = ref->fmt();
  if (auto saved = m.store().save_instance(config); !saved) {
    // No instance came of it: its secret would lie there for good.
    (void)m.secrets().remove(*ref);
    m.store().abandon_instance_dir(config.id);
    return fail(ManagerError::store(std::move(saved).error()));
  }
  return config;
}

Result<void, ManagerError> set_network_secret(InstanceManager& m, std::string_view id,
                                              std::string_view secret) {
  if (config::is_blank(secret))
    return fail(ManagerError::kind(ErrorKind::SecretUnavailable, "network secret must not be empty"));
  if (m.processes().count(id)) return fail(ManagerError::already_running(std::string(id)));
  QRB_ASSIGN(InstanceConfig c, m.load_instance_config(id));
  auto ref = m.secrets().put(c.id, secret);
  if (!ref) return fail(ManagerError::store(std::move(ref).error()));
  c.network.secret_ref = ref->fmt();
  if (auto saved = m.store().save_instance(c); !saved)
    return fail(ManagerError::store(std::move(saved).error()));
  return {};
}

Result<std::string, ManagerError> read_network_secret(InstanceManager& m, std::string_view id) {
  QRB_ASSIGN(InstanceConfig c, m.load_instance_config(id));
  return get_secret(m, c);
}

}  // namespace qrb::instance
