/*
 * Carries out the operations on network instances: create, edit, start, stop, restart and delete,
 * and the answers for lists, details, logs and share links. Functions given a SharedBackend take
 * its lock themselves; helpers given a Guard or a BackendState expect it to be held. A kernel's
 * start or stop may let the lock go while it works, so the changing operations first wait for the
 * instance to settle and only then read its state. The starts meet in start_locked and the stops
 * in stop_released, and both announce when they are done. Successful changes leave an event in the
 * timeline.
 */
#include "qrb/ipc/instance_ops.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "qrb/config/instance_input.hpp"
#include "qrb/config/store_error_api.hpp"
#include "qrb/config/text.hpp"
#include "qrb/instance/instance_start.hpp"
#include "qrb/instance/instance_supervision.hpp"
#include "qrb/instance/log_masking.hpp"
#include "qrb/instance/log_tail.hpp"
#include "qrb/instance/share_link.hpp"
#include "qrb/ipc/event_stream.hpp"
#include "qrb/ipc/instance_view.hpp"
#include "qrb/ipc/monitor_queries.hpp"
#include "qrb/kernel/kernel_ops.hpp"
#include "qrb/kernel/kernel_store.hpp"
#include "qrb/kernel/version.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/rpc/topology.hpp"
#include "secret_field.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;
using config::ApiError;
using config::ErrorKind;
using config::InstanceConfig;
using config::InstanceKind;
using instance::instance_error_to_api;

constexpr std::uint64_t kStopTimeoutMs = 1500;

// Times the entry by the backend's clock, the same one start_locked stamps the poll cooldown with.
void event(BackendState& s, std::string_view level, std::string_view kind, std::string_view id,
           std::string_view name, std::string text) {
  record_event(s.home(), level, kind, id, name, std::move(text), s.clock());
}

std::string trimmed(std::string_view t) { return std::string(config::trim_unicode(t)); }

std::vector<config::PeerEntry> peer_entries(const std::vector<std::string>& uris) {
  std::vector<config::PeerEntry> out;
  for (const auto& u : uris)
    if (!config::is_blank(u)) out.push_back({trimmed(u)});
  return out;
}

// Cleans the list as peer_entries does, so a list of blanks comes out empty and, in an update,
// clears the stored networks.
std::vector<config::ProxyNetwork> proxy_entries(const std::vector<std::string>& cidrs) {
  std::vector<config::ProxyNetwork> out;
  for (const auto& n : cidrs)
    if (!config::is_blank(n)) out.push_back({trimmed(n)});
  return out;
}

// A Tun profile keeps no SOCKS5 port, a Relay neither port nor address; a Proxy is left as it is.
// create_instance calls this after copying the input, so such values are dropped there.
// update_instance calls it only when the patch brings a kind, and before the patch's own address
// and port, which then reach the validation as sent.
void apply_kind_rules(InstanceConfig& c) {
  if (c.kind == InstanceKind::Tun) c.socks5_port.reset();
  if (c.kind == InstanceKind::Relay) {
    c.network.ipv4.reset();
    c.socks5_port.reset();
  }
}

// c is the profile with the patch already merged, so the checks see the final lists. The patch
// only tells which sections to check, and the first failure ends it.
config::StoreResult<void> input_rules_of_patch(const InstanceConfig& c, const UpdateInstanceInput& patch) {
  if (patch.peers) QRB_TRY(config::validate_peer_uris(c.peers));
  if (patch.proxy_networks) QRB_TRY(config::validate_proxy_networks(c.proxy_networks));
  if (patch.advanced) QRB_TRY(config::validate_advanced_input(c.advanced));
  return {};
}

// An unset port reads as 0 in the event texts.
std::string port_text(const std::optional<std::uint16_t>& p) { return std::to_string(p.value_or(0)); }

// Reads the profiles again for the subnet check after the caller has saved c, so its new address
// counts. If that read fails, the view is given without conflicts, since the change itself is
// already stored.
ApiResult view_with_conflicts(BackendState& s, const InstanceConfig& c) {
  const instance::InstanceStatus status = s.manager->compute_status(c);
  auto all = s.manager->load_instance_configs();
  return build_instance_view(s, c, status, all ? instance::subnet_conflicts(*all) : ConflictPairs{});
}

}  // namespace

// start_locked refuses on these kinds and passes over the rest, so a kind added to ErrorKind does
// not hold up a start until it is listed here. preflight_instance reports findings of either sort.
bool is_blocking_finding(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::KernelMissing:
    case ErrorKind::KernelNotExecutable:
    case ErrorKind::KernelChecksumMismatch:
    case ErrorKind::PortConflict:
    case ErrorKind::SubnetConflict:
    case ErrorKind::SecretUnavailable:
      return true;
    default:
      return false;
  }
}

// The secret's form is checked before the lock is taken; then the profile is filled from the
// input, cut to its kind, validated and saved. The event is written last, so a refused or failed
// create leaves none.
ApiResult create_instance(SharedBackend& backend, const CreateInstanceInput& input) {
  if (auto bad = network_secret_field_error(input.secret)) return fail(std::move(*bad));
  auto s = backend.lock();
  auto c = InstanceConfig::create(input.name);
  if (input.kind) c.kind = *input.kind;
  if (input.kernel_version && !config::is_blank(*input.kernel_version))
    c.kernel_version = trimmed(*input.kernel_version);
  // A blank network name falls back to the instance name: name "home" with network "  " gives
  // network "home".
  c.network.name = input.network_name && !config::is_blank(*input.network_name) ? trimmed(*input.network_name)
                                                                                : input.name;
  if (input.ipv4 && !config::is_blank(*input.ipv4)) c.network.ipv4 = trimmed(*input.ipv4);
  c.network.dhcp = input.dhcp;
  if (input.listeners) c.listeners = *input.listeners;
  c.peers = peer_entries(input.peers);
  c.proxy_networks = proxy_entries(input.proxy_networks);
  if (input.advanced) c.advanced = *input.advanced;
  // 0 is the input's way of saying no port, so it is not copied; update_instance takes the same 0
  // as an order to clear the stored one.
  if (input.socks5_port && *input.socks5_port != 0) c.socks5_port = input.socks5_port;
  apply_kind_rules(c);
  // Refused before anything is stored: the profile, its folder and the secret.
  if (auto ok = config::validate_instance_input(c); !ok) return fail(config::store_error_to_api(ok.error()));

  // c is moved away here; what follows uses the profile the save returned.
  auto saved = instance::save_new_instance(*s->manager, std::move(c), input.secret);
  if (!saved) return fail(instance_error_to_api(std::move(saved).error()));
  const InstanceConfig& stored = *saved;
  auto view = view_with_conflicts(*s, stored);
  if (!view) return view;
  std::string text;
  switch (stored.kind) {
    case InstanceKind::Relay:
      text = "新建实例（仅中转）";
      break;
    case InstanceKind::Proxy:
      text = "新建实例（无 TUN 代理 · SOCKS5 :" + port_text(stored.socks5_port) + "）";
      break;
    case InstanceKind::Tun:
      text = "新建实例 · " + stored.network.ipv4.value_or("虚拟地址由 DHCP 分配");
      break;
  }
  event(*s, "info", "lifecycle", stored.id, stored.name, std::move(text));
  return view;
}

// Merges the patch into the stored profile, where an absent field keeps its value. The merge
// happens in memory, and nothing is written until both validations have passed, so a patch they
// refuse changes nothing.
ApiResult update_instance(SharedBackend& backend, std::string_view id, const UpdateInstanceInput& patch) {
  if (patch.secret)
    if (auto bad = network_secret_field_error(*patch.secret)) return fail(std::move(*bad));
  auto s = backend.lock();
  // A start or stop under way may have let the lock go, so holding it is not enough: without the
  // wait, the running check below could look at a half-done change.
  s.wait_settled(id);
  auto& m = *s->manager;
  if (m.is_running(id))
    return fail(ApiError::make("B1001", "实例正在运行，请先停止", "停止实例后再修改配置")
                    .with_detail("instance `" + std::string(id) + "` is running"));
  auto loaded = m.load_instance_config(id);
  if (!loaded) return fail(instance_error_to_api(std::move(loaded).error()));
  InstanceConfig c = std::move(*loaded);

  if (patch.name) c.name = trimmed(*patch.name);
  if (patch.network_name) c.network.name = trimmed(*patch.network_name);
  if (patch.kind) {
    c.kind = *patch.kind;
    apply_kind_rules(c);
  }
  // Three cases: no ipv4 in the patch keeps the address, a blank one clears it, other text
  // replaces it. The SOCKS5 port below works alike, with 0 in the place of blank.
  if (patch.ipv4) {
    if (config::is_blank(*patch.ipv4))
      c.network.ipv4.reset();
    else
      c.network.ipv4 = trimmed(*patch.ipv4);
  }
  if (patch.dhcp) c.network.dhcp = *patch.dhcp;
  if (patch.socks5_port) {
    if (*patch.socks5_port == 0)
      c.socks5_port.reset();
    else
      c.socks5_port = patch.socks5_port;
  }
  if (patch.kernel_version) {
    const std::string text = trimmed(*patch.kernel_version);
    // Only a version that differs from the stored one must be installed, so a patch that sends the
    // old version back along with a new name is not refused for a kernel removed since. The lookup
    // uses the normalized version, but the trimmed text is what gets stored.
    if (!text.empty() && text != c.kernel_version) {
      auto normal = kernel::normalize_version(text);
      if (!normal) return fail(kernel::kernel_error_to_api(normal.error()));
      if (!kernel::is_installed(m.kernels(), *normal))
        return fail(ApiError::from_kind(ErrorKind::KernelMissing)
                        .with_detail("kernel " + text + " is not installed"));
      c.kernel_version = text;
    }
  }
  if (patch.listeners) c.listeners = *patch.listeners;
  if (patch.peers) c.peers = peer_entries(*patch.peers);
  if (patch.proxy_networks) c.proxy_networks = proxy_entries(*patch.proxy_networks);
  if (patch.advanced) c.advanced = *patch.advanced;

  if (auto ok = config::validate_instance_config(c); !ok) return fail(config::store_error_to_api(ok.error()));
  // Only what the patch brings is held to the input rules: a stored value it leaves alone
  // stays as it was.
  if (auto ok = input_rules_of_patch(c, patch); !ok) return fail(config::store_error_to_api(ok.error()));
  if (auto ok = s->store.save_instance(c); !ok) return fail(config::store_error_to_api(ok.error()));
  // The secret is stored after the profile, so if this step fails the other changes are already
  // saved. A blank secret counts as not sent and leaves the stored one in place.
  if (patch.secret && !config::is_blank(*patch.secret)) {
    if (auto ok = instance::set_network_secret(m, id, *patch.secret); !ok)
      return fail(instance_error_to_api(std::move(ok).error()));
    // Read back because the view's has_secret comes from the profile's secret_ref, which the copy
    // in hand may not have yet. If the read fails, the view is built from that copy.
    if (auto reloaded = m.load_instance_config(id)) c = std::move(*reloaded);
  }
  auto view = view_with_conflicts(*s, c);
  if (!view) return view;
  event(*s, "info", "lifecycle", c.id, c.name, "配置已更新");
  return view;
}

namespace {

// Stops the instance's kernel, the lock released while it ends.
Result<instance::InstanceStatus, ApiError> stop_released(SharedBackend::Guard& s, std::string_view id) {
  auto status = instance::stop_instance_runtime(*s->manager, s->runtime, id, kStopTimeoutMs, s.outside());
  // Announced before the result is looked at, so those in wait_settled go on after a failed stop
  // too.
  s.notify_settled();
  if (!status) return fail(instance_error_to_api(std::move(status).error()));
  return std::move(status).value();
}

// A stop of the instance that stays: what its run gathered goes, the status it stopped in is
// kept for the collector's comparison.
Result<void, ApiError> stop_and_forget(SharedBackend::Guard& s, std::string_view id) {
  // A failed stop returns here, with the run's data and the last status left untouched.
  QRB_ASSIGN(auto status, stop_released(s, id));
  const std::string key(id);
  s->forget_run(key);
  s->last_statuses.insert_or_assign(key, std::move(status));
  return {};
}

// The user acts on an instance the resume has not reached yet: the resume leaves it alone.
void take_off_resume_queue(BackendState& s, std::string_view id) {
  // start_queued_instance starts only what it still finds in this queue, so erasing the id is
  // enough. An id that is not queued is no error.
  std::erase(s.resume_queue, std::string(id));
}

// Shared by the plain, the queued and the restarting start. The caller holds the lock and hands
// over its guard, which the start may let go for a while.
ApiResult start_locked(SharedBackend::Guard& s, std::string_view id);

}  // namespace

// The id leaves the queue first, so the resume does not start the instance while this waits. The
// stop, the delete and the clearing of what the backend remembers follow in that order; a failed
// stop or delete ends it early and writes no event.
Result<void, ApiError> remove_instance(SharedBackend& backend, std::string_view id) {
  auto s = backend.lock();
  take_off_resume_queue(*s, id);
  s.wait_settled(id);
  // Fetched while the profile still exists; after the delete the event might have only the id to
  // show.
  const std::string name = instance_display_name(*s, id);
  // Stopped here, before the files go: the delete refuses a kernel that still runs.
  if (s->manager->processes().count(id)) QRB_TRY(stop_released(s, id));
  if (auto gone = instance::delete_instance(*s->manager, id); !gone)
    return fail(instance_error_to_api(std::move(gone).error()));
  const std::string key(id);
  s->forget_run(key);
  // Unlike a stop, a delete keeps no last status: nothing is left for the collector to compare.
  s->last_statuses.erase(key);
  event(*s, "warn", "lifecycle", id, name, "实例已删除");
  return {};
}

// Leaves the waiting and the checks to start_locked. The id leaves the queue first, so the resume
// does not start the instance a second time.
ApiResult start_instance(SharedBackend& backend, std::string_view id) {
  auto s = backend.lock();
  take_off_resume_queue(*s, id);
  return start_locked(s, id);
}

// No value means the instance was no longer queued and nothing was tried; a value holds the
// start's own outcome, failed or not. The id is not taken off the queue here.
std::optional<ApiResult> start_queued_instance(SharedBackend& backend, std::string_view id) {
  auto s = backend.lock();
  s.wait_settled(id);
  // Looked at after the wait and under the lock the start keeps: a stop of the user's that came
  // after the resume picked the instance, or was still settling, has taken it off the queue.
  if (std::find(s->resume_queue.begin(), s->resume_queue.end(), id) == s->resume_queue.end())
    return std::nullopt;
  return start_locked(s, id);
}

namespace {

// The port the start found taken, and which instance of ours holds it when one does.
std::optional<ApiError> port_conflict_error(BackendState& s, std::string_view id, const std::string& detail) {
  auto& m = *s.manager;
  auto c = m.load_instance_config(id);
  // Without a profile, or when the second look below finds no conflict any more, there is no port
  // to name, and start_locked answers with the general port error.
  if (!c) return std::nullopt;
  auto all = m.load_instance_configs();
  auto found = instance::find_port_conflict(m, s.runtime, *c, all ? *all : std::vector<InstanceConfig>{});
  if (!found) return std::nullopt;
  const std::string port = found->use + " 端口 " + std::to_string(found->port);
  // An empty holder_id means that none of our instances has the port. For use "tcp", port 11010
  // and holder "home" with id "a1", the detail ends in ": port 11010 (tcp) is held by instance
  // `home` (a1)", and the hint names the same port and instance.
  const std::string holder =
      found->holder_id.empty() ? std::string("本机其他程序") : "实例「" + found->holder_name + "」";
  std::string held = ": port " + std::to_string(found->port) + " (" + found->use + ") is ";
  held += found->holder_id.empty()
              ? std::string("not free")
              : "held by instance `" + found->holder_name + "` (" + found->holder_id + ")";
  ApiError e = ApiError::from_kind(ErrorKind::PortConflict).with_detail(detail + held);
  e.hint = port + " 已被" + holder + "占用，在实例设置里更换监听端口";
  return e;
}

// Waits for the instance to settle, refuses on the first blocking finding, starts the kernel, then
// resets what the backend keeps per run and answers with a fresh view. Refused and failed starts
// go into the timeline as faults; an error of prepare_start itself is only returned.
ApiResult start_locked(SharedBackend::Guard& s, std::string_view id) {
  s.wait_settled(id);
  auto& m = *s->manager;
  auto findings = instance::prepare_start(m, s->runtime, id);
  if (!findings) return fail(instance_error_to_api(std::move(findings).error()));
  for (ErrorKind k : *findings) {
    if (!is_blocking_finding(k)) continue;
    const auto code = config::error_kind_code(k);
    event(*s, "error", "fault", id, instance_display_name(*s, id),
          "启动被拒：" + std::string(code) + " " + std::string(config::error_kind_message(k)));
    std::string detail = "preflight(`" + std::string(id) + "`) reported " + std::string(code);
    // A missing kernel is mended by installing one version: the detail names it.
    if (k == ErrorKind::KernelMissing)
      if (auto c = m.load_instance_config(id))
        detail += ": kernel " + c->kernel_version + " is not installed";
    if (k == ErrorKind::PortConflict)
      if (auto e = port_conflict_error(*s, id, detail)) return fail(std::move(*e));
    return fail(ApiError::from_kind(k).with_detail(std::move(detail)));
  }
  // Reached only when no finding blocks, so a refused start leaves the caches as they were.
  m.forget_instance_caches(id);
  auto status = instance::start_instance_runtime(m, s->runtime, id, s.outside());
  // Before the error check, as in stop_released: waiters must go on after a failed start as well.
  s.notify_settled();
  if (!status) {
    auto err = instance_error_to_api(std::move(status).error());
    event(*s, "error", "fault", id, instance_display_name(*s, id),
          "启动失败：" + err.code + " " + err.message);
    return fail(std::move(err));
  }
  const std::string key(id);
  // A new run gets an empty history and no counted poll failures, so figures of an earlier run do
  // not mix in. The status and time of this start become what the next comparison and cooldown
  // work from.
  s->metric_histories.insert_or_assign(key, MetricsHistory{kMetricsHistoryLimit});
  s->last_statuses.insert_or_assign(key, *status);
  s->poll_cooldowns.insert_or_assign(key, static_cast<std::int64_t>(platform::stamp_ms(s->clock())));
  s->poll_failures.erase(key);
  auto view = instance_view_by_id(*s, id);
  if (!view) return view;
  std::string text;
  switch (view->kind) {
    case InstanceKind::Relay:
      text = "已启动 · 仅中转";
      break;
    case InstanceKind::Proxy:
      text = "已启动 · 无 TUN 代理 · SOCKS5 127.0.0.1:" + port_text(view->socks5_port);
      break;
    case InstanceKind::Tun:
      text = "已启动 · " + view->ipv4.value_or("虚拟地址等待分配");
      break;
  }
  event(*s, "info", "lifecycle", id, view->name, std::move(text));
  return view;
}

}  // namespace

// The id leaves the queue before the wait: start_queued_instance waits too and looks at the queue
// afterwards, so it then finds the id gone. The view is built after the stop and shows the state
// it ended in.
ApiResult stop_instance(SharedBackend& backend, std::string_view id) {
  auto s = backend.lock();
  take_off_resume_queue(*s, id);
  s.wait_settled(id);
  QRB_TRY(stop_and_forget(s, id));
  auto view = instance_view_by_id(*s, id);
  if (!view) return view;
  event(*s, "info", "lifecycle", id, view->name, "已停止");
  return view;
}

// For an instance that is not running this is a plain start. A stop that fails ends the restart,
// and no start is tried.
ApiResult restart_instance(SharedBackend& backend, std::string_view id) {
  auto s = backend.lock();
  take_off_resume_queue(*s, id);
  s.wait_settled(id);
  if (s->manager->is_running(id)) QRB_TRY(stop_and_forget(s, id));
  // The start follows under the same lock: a stop sent meanwhile waits for it and has the last
  // word, instead of being undone by a start that comes after it.
  return start_locked(s, id);
}

// Does not wait for a start or stop under way, so the view may show the instance midway.
ApiResult get_instance(SharedBackend& backend, std::string_view id) {
  auto s = backend.lock();
  return instance_view_by_id(*s, id);
}

Result<std::vector<InstanceView>, ApiError> list_instances_locked(BackendState& s) {
  auto& m = *s.manager;
  auto all = m.load_instance_configs();
  if (!all) return fail(instance_error_to_api(std::move(all).error()));
  // Worked out once for the whole list, and before the loop, which moves each profile out of it.
  const auto conflicts = instance::subnet_conflicts(*all);
  const auto& last_event_at = s.last_event_times.get(s.home());
  std::vector<InstanceView> views;
  views.reserve(all->size());
  for (auto& c : *all) {
    // Each profile is read once, by the list; status and view take it from there.
    const auto status = m.compute_status(c);
    // c is given away by this call, so the status is computed before it and the event time is
    // looked up by v.id after it. An instance without events keeps the view's default time.
    auto v = build_instance_view(s, std::move(c), status, conflicts);
    if (auto it = last_event_at.find(v.id); it != last_event_at.end()) v.last_event_at_ms = it->second;
    views.push_back(std::move(v));
  }
  return views;
}

Result<std::vector<InstanceView>, ApiError> list_instances(SharedBackend& backend) {
  auto s = backend.lock();
  return list_instances_locked(*s);
}

// A running instance is polled first, and its peers, metrics and node are gathered after that; a
// failed poll fails the whole answer. A stopped one gets only its id and the metrics, with no
// traffic source.
Result<InstanceDetail, ApiError> instance_detail(SharedBackend& backend, std::string_view id) {
  auto s = backend.lock();
  const std::string key(id);
  const bool running = s->manager->is_running(id);
  InstanceDetail d;
  d.topology.id = key;
  TrafficSource source = TrafficSource::None;
  if (running) {
    auto poll = poll_released(s, id);
    if (!poll) return fail(instance_error_to_api(std::move(poll).error()));
    source = poll->traffic_source;
    // Recorded before metrics_view runs below, so that it can take this poll into account.
    record_poll_sample(*s, key, *poll);
    // Must come before the next line, which moves the diff into the answer.
    keep_topology(*s, key, poll->diff);
    d.topology.diff = std::move(poll->diff);
    for (const auto& row : s->manager->peer_snapshot(id)) d.topology.peers.push_back(rpc::classify_peer(row));
  }
  d.metrics = metrics_view(*s, key, source);
  if (running) {
    if (auto ctx = s->manager->rpc_context(id)) {
      // Copied under the lock, like the context, because the shared state must not be touched once
      // the lock is released. A failed node question leaves the node unset and the rest of the
      // detail stands.
      const auto runner = s->runtime.cli;
      SharedBackend::Released released(s);  // the node question runs without the lock
      if (auto node = rpc::rpc_node(*ctx, *runner)) d.node = std::move(*node);
    }
  }
  return d;
}

// Finds the newest kernel log, reads its last lines, 200 when the caller gives no number, and
// masks the secrets in them. The profile, the secret and the folder listing are read under the
// lock.
Result<LogTail, ApiError> instance_log(SharedBackend& backend, std::string_view id,
                                       std::optional<std::uint64_t> lines) {
  auto s = backend.lock();
  auto c = s->manager->load_instance_config(id);
  if (!c) return fail(instance_error_to_api(std::move(c).error()));
  std::optional<std::string> newest;
  // Listed, looked at and read in the logs folder held open from the home down: a link, or a
  // folder swapped for one meanwhile, is no log of ours, and the answer names only a file of it.
  auto held = platform::HeldDir::open(s->store.instance_logs_dir(c->id), s->home());
  if (held) {
    if (auto entries = held->list()) {
      for (const auto& entry : *entries) {
        const std::string& name = entry.name;
        if (!name.starts_with("core-") || !name.ends_with(".log")) continue;
        if (auto st = held->stat(name); !st || !S_ISREG(st->st_mode)) continue;
        // Names are compared as text and file times are not looked at: core-b.log wins over
        // core-a.log, and core-2.log over core-10.log. The pick is the newest only as long as the
        // names sort by age.
        if (!newest || name > *newest) newest = name;
      }
    }
  }
  // A folder that cannot be opened or listed gives the same answer as one without logs.
  if (!newest) return fail(ApiError::make("B1005", "暂无日志", "启动实例后会自动生成日志"));
  // Without a readable secret the keyed values are still masked.
  auto secret = instance::read_network_secret(*s->manager, c->id);
  const auto secrets = instance::kernel_log_secrets(*c, secret ? std::string_view(*secret) : "");
  // held has a value here, because newest is set only inside the branch that opened the folder.
  const platform::HeldDir logs = std::move(held).value();
  const fs::path path = logs.path_of(*newest);
  SharedBackend::Released released(s);  // the read and the masking need no lock
  // Opened in the held folder and checked on the descriptor: a link or a pipe swapped in for the
  // file since the listing is neither followed nor waited on.
  auto tail = instance::tail_lines(logs, *newest, lines.value_or(200));
  if (!tail)
    return fail(config::backend_internal_error(platform::display_path(path) + ": " +
                                               platform::error_text(tail.error())));
  tail->lines = instance::mask_log_lines(tail->lines, secrets);
  return LogTail{platform::display_path(path), std::move(tail->lines), tail->truncated};
}

// Runs the same preparation as a start but ends at the findings. They are all listed, and the
// second member is true only when there are none, while start_locked also goes on past those that
// do not block.
Result<PreflightResult, ApiError> preflight_instance(SharedBackend& backend, std::string_view id) {
  auto s = backend.lock();
  auto findings = instance::prepare_start(*s->manager, s->runtime, id);
  if (!findings) return fail(instance_error_to_api(std::move(findings).error()));
  PreflightResult r{std::string(id), findings->empty(), {}};
  for (ErrorKind k : *findings)
    r.issues.push_back({std::string(config::error_kind_code(k)), std::string(config::error_kind_message(k)),
                        std::string(config::error_kind_hint(k))});
  return r;
}

// The profile is loaded first, so an id without a readable profile gives an error instead of a
// path.
Result<std::string, ApiError> instance_dir_path(SharedBackend& backend, std::string_view id) {
  auto s = backend.lock();
  auto c = s->manager->load_instance_config(id);
  if (!c) return fail(instance_error_to_api(std::move(c).error()));
  return platform::display_path(s->store.instance_dir(c->id));
}

// The secret is read only on request, and a failed read fails the share instead of giving a link
// without it.
Result<ShareResult, ApiError> share_instance(SharedBackend& backend, std::string_view id,
                                             bool include_secret) {
  auto s = backend.lock();
  auto view = instance_view_by_id(*s, id);
  if (!view) return fail(std::move(view).error());
  std::optional<std::string> secret;
  if (include_secret) {
    auto read = instance::read_network_secret(*s->manager, id);
    if (!read) return fail(instance_error_to_api(std::move(read).error()));
    secret = std::move(*read);
  }
  const instance::ShareSource source{view->name, view->network_name, view->kind,  view->ipv4,
                                     view->dhcp, view->listeners,    view->peers, view->proxy_networks};
  // Stays false when the stored secret is blank, so asking for the secret does not by itself make
  // it true.
  const bool includes = secret && !config::is_blank(*secret);
  return ShareResult{instance::build_share_link(source, secret), includes};
}

}  // namespace qrb::ipc

namespace qrb::ipc {

// Hands purge_timeline the ids of the stored instances. If they cannot be read, it ends before the
// timeline is touched, since an empty set would pass for having no instances.
Result<PurgeResult, config::ApiError> purge_events(SharedBackend& backend) {
  auto s = backend.lock();
  auto all = s->manager->load_instance_configs();
  if (!all) return fail(instance::instance_error_to_api(std::move(all).error()));
  std::set<std::string> ids;
  for (const auto& c : *all) ids.insert(c.id);
  return purge_timeline(s->home(), ids);
}

}  // namespace qrb::ipc
