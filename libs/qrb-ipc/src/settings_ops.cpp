/*
 * Reads and changes the global settings, sums up the system for the page, and proposes listener
 * ports for a new profile. The public calls take the backend lock, load the global configuration
 * from the store and build a view from it. An update touches the autostart entry, then the
 * settings file, then the old logs, in that order.
 */
#include "qrb/ipc/settings_ops.hpp"

#include <cstdio>

#include "qrb/config/store_error_api.hpp"
#include "qrb/instance/manager_error.hpp"
#include "qrb/ipc/backend_lifecycle.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/ports.hpp"

namespace qrb::ipc {
namespace {

using config::ApiError;

SettingsView settings_view(const BackendState& s, const config::GlobalConfig& g) {
  return SettingsView{g.auto_start,
                      g.resume_on_launch,
                      g.log_retain_days,
                      platform::display_path(s.home()),
                      std::string(kAppVersion),
                      std::string(platform::kPlatformName),
                      g.default_kernel_version};
}

}  // namespace

// The caller must hold the lock. It is separate from system_info so that code already inside the
// lock, such as set_default_kernel, can end with a fresh summary.
Result<SystemInfo, ApiError> system_info_locked(BackendState& s) {
  auto g = s.store.load_global();
  if (!g) return fail(config::store_error_to_api(g.error()));
  auto configs = s.manager->load_instance_configs();
  if (!configs) return fail(instance::instance_error_to_api(std::move(configs).error()));
  SystemInfo info;
  info.app_version = std::string(kAppVersion);
  info.platform = std::string(platform::kPlatformName);
  info.base_dir = platform::display_path(s.home());
  info.elevated = s.runtime.elevated();
  info.secret_strength = s.manager->secret_strength_probe() ? "os_protected" : "weak_file";
  info.default_kernel_version = g->default_kernel_version;
  info.recommended_kernel_version = g->recommended_kernel_version;
  info.kernel_download_enabled = g->kernel_download_enabled;
  info.instance_count = configs->size();
  // Counted over the same loaded list as instance_count, so the two numbers describe one set of
  // profiles.
  info.running_count = s.manager->running_instance_ids(*configs).size();
  return info;
}

Result<SystemInfo, ApiError> system_info(SharedBackend& backend) {
  auto s = backend.lock();
  return system_info_locked(*s);
}

Result<SettingsView, ApiError> get_settings(SharedBackend& backend) {
  auto s = backend.lock();
  auto g = s->store.load_global();
  if (!g) return fail(config::store_error_to_api(g.error()));
  return settings_view(*s, *g);
}

// Applies a patch: a field left out keeps its stored value. Nothing is saved if the autostart
// switch fails.
Result<SettingsView, ApiError> update_settings(SharedBackend& backend, const UpdateSettingsInput& in) {
  auto s = backend.lock();
  auto loaded = s->store.load_global();
  if (!loaded) return fail(config::store_error_to_api(loaded.error()));
  config::GlobalConfig g = *loaded;
  // The system entry is touched only on a real change, which is also what makes flipping the value
  // a correct undo later.
  const bool switch_autostart = in.auto_start && *in.auto_start != g.auto_start;
  if (switch_autostart) {
    auto r = s->system.autostart(*in.auto_start);
    if (!r)
      return fail(ApiError::make("B1007", *in.auto_start ? "无法开启开机自启" : "无法关闭开机自启",
                                 "确认当前用户对自启动目录有写权限后重试")
                      .with_detail(r.error().to_string()));
    g.auto_start = *in.auto_start;
  }
  bool retention_changed = false;
  if (in.log_retain_days) {
    // Zero is stored as one day. With 1 already stored, an input of 0 is therefore no change and
    // starts no pruning.
    const std::uint32_t days = *in.log_retain_days == 0 ? 1 : *in.log_retain_days;
    retention_changed = days != g.log_retain_days;
    g.log_retain_days = days;
  }
  if (in.resume_on_launch) g.resume_on_launch = *in.resume_on_launch;
  if (auto saved = s->store.save_global(g); !saved) {
    // The file still holds the old setting: put the autostart entry back to match it.
    if (switch_autostart)
      if (auto back = s->system.autostart(!*in.auto_start); !back)
        std::fprintf(stderr, "[quorbel] 开机自启恢复失败：%s\n", back.error().to_string().c_str());
    return fail(config::store_error_to_api(saved.error()));
  }
  // Built before the lock is released, so the answer shows what this call saved even if another
  // update follows during the pruning.
  SettingsView view = settings_view(*s, g);
  if (retention_changed) {
    SharedBackend::Released released(s);  // the pruning takes the lock itself
    prune_logs(backend, g.log_retain_days);
  }
  return view;
}

// Proposes one port for both TCP and UDP, using the given check or, when it is empty, the
// platform's search.
config::ListenersSection listener_defaults(const std::function<bool(std::uint16_t)>& port_free) {
  std::optional<std::uint16_t> port;
  if (port_free) {
    // Tries 11010 to 11049, the same 40 ports as the other branch. With 11010 and 11011 taken, the
    // result is 11012.
    for (std::uint16_t p = 11010; p < 11050 && !port; ++p)
      if (port_free(p)) port = p;
  } else {
    port = platform::find_free_port(11010, 40);
  }
  config::ListenersSection l;
  // With no free port found, 11010 is proposed anyway, so the result is a suggestion and not a
  // guarantee.
  l.tcp = l.udp = port.value_or(11010);
  l.wg = 0;
  l.ws = false;
  return l;
}

}  // namespace qrb::ipc
