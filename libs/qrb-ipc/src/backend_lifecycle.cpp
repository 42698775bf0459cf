#include "qrb/ipc/backend_lifecycle.hpp"

#include <cstdio>
#include <system_error>

#include "kernel_adapters.hpp"
#include "qrb/config/store_error_api.hpp"
#include "qrb/instance/manager_error.hpp"
#include "qrb/ipc/event_stream.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/ipc/instance_view.hpp"
#include "qrb/ipc/last_running.hpp"
#include "qrb/ipc/settings_ops.hpp"
#include "qrb/kernel/bundled_kernel.hpp"
#include "qrb/kernel/install.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;
using config::ApiError;

}  // namespace

Result<std::unique_ptr<SharedBackend>, ApiError> open_backend_state(const fs::path& home,
                                                                    BackendOptions options) {
  auto state = std::make_unique<BackendState>(config::ConfigStore(home));
  auto manager = instance::InstanceManager::create(state->store, std::move(options.manager));
  if (!manager) return fail(instance::instance_error_to_api(std::move(manager).error()));
  state->manager = std::move(manager).value();
  state->runtime = std::move(options.runtime);
  state->system = std::move(options.system);
  TimelineKernelEvents events(*state);
  const auto bundled =
      options.find_bundled_kernel ? options.find_bundled_kernel() : kernel::find_bundled_kernel();
  (void)kernel::import_bundled_kernel(state->manager->kernels(), bundled, events, *state->runtime.probes);
  return std::make_unique<SharedBackend>(std::move(state));
}

Result<std::unique_ptr<SharedBackend>, ApiError> backend_init(BackendOptions options) {
  auto home = config::resolve_home_dir();
  if (!home) return fail(config::store_error_to_api(home.error()));
  QRB_ASSIGN(auto backend, open_backend_state(*home, std::move(options)));
  // The global settings are read once for both steps.
  std::optional<config::GlobalConfig> global;
  {
    auto s = backend->lock();
    if (auto g = s->store.load_global()) global = std::move(*g);
  }
  if (global) prune_logs(*backend, global->log_retain_days);
  restore_last_running(*backend, global && global->resume_on_launch);
  return backend;
}

void prune_logs(SharedBackend& backend, std::uint64_t log_retain_days) {
  auto s = backend.lock();
  prune_kernel_logs(s->home(), log_retain_days, s->clock().now_unix_ms());
}

Result<void, ApiError> save_last_running(SharedBackend& backend) {
  bool resume = false;
  fs::path home;
  std::vector<std::string> ids;
  {
    auto s = backend.lock();
    auto global = s->store.load_global();
    if (!global) return fail(config::store_error_to_api(global.error()));
    resume = global->resume_on_launch;
    home = s->home();
    ids = s->manager->running_instance_ids();
  }
  if (!resume) {
    std::error_code ec;
    fs::remove(last_running_path(home), ec);
    return {};
  }
  return write_last_running(home, LastRunning{config::utc_timestamp(), std::move(ids)});
}

void restore_last_running(SharedBackend& backend, bool resume) {
  fs::path path;
  {
    auto s = backend.lock();
    path = last_running_path(s->home());
  }
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  const std::string text = platform::read_file(path, ec);
  if (ec) {
    std::fprintf(stderr, "[quorbel] 读取 %s 失败：%s\n", platform::display_path(path).c_str(),
                 platform::error_text(ec).c_str());
    return;
  }
  fs::remove(path, ec);  // a snapshot is used at most once
  if (!resume) return;
  const auto snapshot = parse_last_running(text);
  if (!snapshot) return;

  std::size_t restored = 0;
  for (const auto& id : snapshot->ids) {
    {
      auto s = backend.lock();
      if (s->manager->is_running(id)) {
        ++restored;
        continue;
      }
    }
    auto started = start_instance(backend, id);
    if (started) {
      ++restored;
      continue;
    }
    auto s = backend.lock();
    auto view = instance_view_by_id(*s, id);
    const std::string name = view ? view->name : id;
    record_event(s->home(), "warn", "fault", id, name,
                 "恢复上次运行的实例失败：" + started.error().code + " " + started.error().message,
                 s->clock());
  }
  if (restored > 0) {
    auto s = backend.lock();
    record_event(s->home(), "info", "lifecycle", std::nullopt, "system",
                 "已恢复上次运行的 " + std::to_string(restored) + " 个实例", s->clock());
  }
}

void stop_all_and_exit(SharedBackend* backend, const ExitHooks& hooks) {
  if (backend) {
    if (auto saved = save_last_running(*backend); !saved)
      std::fprintf(stderr, "退出前保存运行快照失败：%s\n", saved.error().to_string().c_str());
    auto views = list_instances(*backend);
    if (!views) {
      std::fprintf(stderr, "退出前列举实例失败：%s（内核交给 Job Object 兜底）\n",
                   views.error().to_string().c_str());
    } else {
      for (const auto& v : *views) {
        if (!v.running) continue;
        if (auto stopped = stop_instance(*backend, v.id); !stopped)
          std::fprintf(stderr, "退出前停止实例 %s 失败：%s\n", v.name.c_str(),
                       stopped.error().to_string().c_str());
      }
    }
  }
  if (hooks.set_exit_flag) hooks.set_exit_flag();
  if (hooks.exit_app) hooks.exit_app(0);
}

}  // namespace qrb::ipc
