/*
 * Opens the backend on a home directory, restarts what ran last time and takes everything down on
 * exit. Opening locks the home, clears leftovers, builds the manager and then queues the ids from
 * the last-running snapshot, which a separate thread starts one by one. On exit the resume is
 * ended, transfers are cancelled and a new snapshot is written before any kernel is stopped. The
 * lock on the shared state is held for short stretches, and released before calls that take it
 * themselves.
 */
#include "qrb/ipc/backend_lifecycle.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "kernel_adapters.hpp"
#include "qrb/config/leftover_sweep.hpp"
#include "qrb/config/store_error_api.hpp"
#include "qrb/instance/manager_error.hpp"
#include "qrb/ipc/event_stream.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/ipc/instance_view.hpp"
#include "qrb/ipc/last_running.hpp"
#include "qrb/ipc/settings_ops.hpp"
#include "qrb/kernel/bundled_kernel.hpp"
#include "qrb/kernel/install.hpp"
#include "qrb/kernel/store_leftovers.hpp"
#include "qrb/platform/background.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/private_temp.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;
using config::ApiError;

// Two backends on one home would each read, change and write the same files, losing each
// other's changes: the second is refused.
Result<platform::ExclusiveFileLock, ApiError> lock_home(const config::ConfigStore& store) {
  // The layout comes first because the lock file lives inside the home directory, which has to
  // exist before it can be opened.
  if (auto laid = store.ensure_layout(); !laid) return fail(config::store_error_to_api(laid.error()));
  const fs::path path = home_lock_path(store.home());
  auto home = platform::HeldDir::open_top(store.home());
  auto lock = home ? platform::ExclusiveFileLock::try_take(*home, path.filename().string())
                   : Result<platform::ExclusiveFileLock, std::error_code>(fail(home.error().ec));
  if (lock) return std::move(lock).value();
  // Only this error means another process holds the lock; other errors concern the file or disk
  // and get a hint chosen by their cause.
  if (lock.error() == std::errc::operation_would_block)
    return fail(ApiError::make(
                    "B1900", "数据目录 " + platform::display_path(store.home()) + " 正被另一个 Quorbel 使用",
                    "先退出使用该目录的另一个 Quorbel，再启动")
                    .with_detail(platform::display_path(path) + " is locked by another process"));
  return fail(ApiError::make("B1900", "数据目录的锁文件 " + platform::display_path(path) + " 无法使用",
                             lock_trouble_hint(lock.error(), store.home()))
                  .with_detail(platform::display_path(path) + ": " + platform::error_text(lock.error())));
}

// Upper limit on stops running at the same time; with 20 running instances, 12 wait for a free
// worker.
constexpr std::size_t kExitStopWorkers = 8;

// Each stop waits for its kernel with the lock released, so several run side by side: the exit
// takes about as long as the slowest kernel, not the sum of them all.
void stop_side_by_side(SharedBackend& backend, const std::vector<const InstanceView*>& running) {
  platform::for_each_bounded(
      running.size(), kExitStopWorkers,
      [&](std::size_t i) {
        const InstanceView& v = *running[i];
        // A failed stop is logged and the remaining instances are still stopped.
        if (auto stopped = stop_instance(backend, v.id); !stopped)
          platform::background_log("ERROR",
                                   "退出前停止实例 " + v.name + " 失败：" + stopped.error().to_string());
      },
      "退出前停止实例");
}

// The downloads and catalog fetches under way end now (their programs killed, their folders
// removed as they unwind) instead of holding the exit until they finish.
void cancel_transfers(SharedBackend& backend) {
  // The runner is copied out under the lock and cancelled after its release. The shared pointer
  // keeps it alive in between, and the cancel does not make other users of the backend wait.
  std::shared_ptr<kernel::TransferRunner> transfers;
  {
    auto s = backend.lock();
    transfers = s->system.transfers;
  }
  if (transfers) transfers->cancel();
}

// The steps every exit takes first: nothing starts any more, nothing is fetched any more, and
// the record of what ran is written.
void leave_the_backend(SharedBackend* backend, const ExitHooks& hooks) {
  // Ending the resume comes first so that it no longer starts instances or changes the queue while
  // the snapshot reads both. This hook runs even without a backend, and a failure in one step does
  // not skip the next.
  if (hooks.stop_resume) platform::run_caught("退出前结束恢复", hooks.stop_resume);
  if (!backend) return;
  platform::run_caught("退出前取消下载", [&] { cancel_transfers(*backend); });
  platform::run_caught("退出前保存运行快照", [&] { take_exit_snapshot(*backend); });
}

// The flag is set before the application is asked to exit with code 0. Both hooks are optional and
// guarded separately, so a throwing flag hook does not prevent the exit.
void exit_now(const ExitHooks& hooks) {
  if (hooks.set_exit_flag) platform::run_caught("退出", hooks.set_exit_flag);
  if (hooks.exit_app) platform::run_caught("退出", [&] { hooks.exit_app(0); });
}

}  // namespace

fs::path home_lock_path(const fs::path& home) { return home / "backend.lock"; }

// Each cause named, so nobody removes a lock file that is fine on a disk that is not.
std::string lock_trouble_hint(const std::error_code& ec, const fs::path& home) {
  const std::string dir = platform::display_path(home);
  switch (ec.value()) {
    case EACCES:
    case EPERM:
      return "没有在数据目录 " + dir + " 中创建或打开文件的权限：把该目录的权限交还给当前用户后再启动";
    case EROFS:
      return "数据目录 " + dir + " 所在的磁盘是只读的：以可写方式重新挂载它，或改用可写磁盘上的数据目录";
    case ENOSPC:
    case EDQUOT:
      return "数据目录 " + dir + " 所在的磁盘已满：腾出空间后再启动";
    case ESTALE:
      return "锁文件是失效的网络文件（网络共享已断开或在服务器上被替换）：重新挂载该网络目录后再启动，或改用"
             "本机磁盘上的数据目录";
    default:
      return "它应是 Quorbel 自己的普通文件：移走该位置上的链接、文件夹或管道后再启动";
  }
}

// Must be given a home no other backend uses. If a later step fails, the state is destroyed on
// return and the home lock goes with it.
Result<std::unique_ptr<SharedBackend>, ApiError> open_backend_state(const fs::path& home,
                                                                    BackendOptions options) {
  auto state = std::make_unique<BackendState>(config::ConfigStore(home));
  // The lock has to be held before the sweeps below, which could otherwise remove files another
  // backend is still working with. It is stored in the state, so it lasts as long as the backend
  // does.
  QRB_ASSIGN(state->home_lock, lock_home(state->store));
  (void)config::sweep_leftovers(state->store);
  (void)kernel::sweep_store_leftovers(kernel::KernelStore(state->store.kernels_dir()));
  if (auto temp = platform::private_temp_dir()) (void)kernel::sweep_download_leftovers(*temp);
  auto manager = instance::InstanceManager::create(state->store, std::move(options.manager));
  if (!manager) return fail(instance::instance_error_to_api(std::move(manager).error()));
  state->manager = std::move(manager).value();
  state->runtime = std::move(options.runtime);
  state->system = std::move(options.system);
  // The events object refers to the state by address. It is used up before the state is moved into
  // SharedBackend, and moving the unique_ptr leaves the state where it is.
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
    // Settings that cannot be read do not stop the launch: global stays empty, no logs are pruned
    // and nothing is resumed.
    if (auto g = s->store.load_global()) global = std::move(*g);
  }
  if (global) prune_logs(*backend, global->log_retain_days);
  // Called even when resume is off, because it also removes the old snapshot.
  queue_last_running(*backend, global && global->resume_on_launch);
  return backend;
}

void prune_logs(SharedBackend& backend, std::uint64_t log_retain_days) {
  auto s = backend.lock();
  prune_kernel_logs(s->home(), log_retain_days, s->clock().now_unix_ms());
}

// Collects its data under the lock and touches the disk after releasing it. The result is the
// union of running and still queued ids: running b and a with c and b queued is saved as a, b, c.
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
    // Quitting while the last run is still being resumed: what was not started yet runs next time.
    ids.insert(ids.end(), s->resume_queue.begin(), s->resume_queue.end());
  }
  // std::unique drops only neighbouring duplicates, so the ids have to be sorted first.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // With resume off an older snapshot is removed, so turning the setting on later cannot bring
  // back a stale list. A failed removal is ignored.
  if (!resume) {
    if (auto held = platform::HeldDir::open_top(home))
      (void)held->unlink(last_running_path(home).filename().string());
    return {};
  }
  return write_last_running(home, LastRunning{config::utc_timestamp(), std::move(ids)});
}

// Moves the snapshot from disk into the resume queue and starts nothing itself. A missing home or
// file leaves the queue as it was, and a file that cannot be read stays on disk.
void queue_last_running(SharedBackend& backend, bool resume) {
  fs::path path;
  {
    auto s = backend.lock();
    path = last_running_path(s->home());
  }
  auto home = platform::HeldDir::open_top(path.parent_path());
  if (!home) return;
  const std::string name = path.filename().string();
  if (!home->contains(name)) return;
  auto read = home->read_file(name);
  if (!read) {
    std::fprintf(stderr, "[quorbel] 读取 %s 失败：%s\n", platform::display_path(path).c_str(),
                 platform::error_text(read.error().ec).c_str());
    return;
  }
  const std::string text = std::move(read).value();
  (void)home->unlink(name);  // a snapshot is used at most once
  if (!resume) return;
  auto snapshot = parse_last_running(text);
  // The file is already gone here, so a snapshot that cannot be parsed is dropped and not tried
  // again at the next launch.
  if (!snapshot) return;
  auto s = backend.lock();
  s->resume_queue = std::move(snapshot->ids);
}

// Works through the queue from the front until it is empty or stop is set. The flag is checked
// between instances, so a start already under way is finished first. Every pass takes its id off
// the queue or finds it gone, which is what ends the loop.
void resume_queued(SharedBackend& backend, const std::atomic<bool>& stop) {
  std::size_t restored = 0;
  while (!stop.load()) {
    std::string id;
    {
      auto s = backend.lock();
      // One already running was started by someone else: not the resume's to start or count.
      std::erase_if(s->resume_queue,
                    [&](const std::string& queued) { return s->manager->is_running(queued); });
      if (s->resume_queue.empty()) break;
      // The id is copied but stays queued during its start, so an exit snapshot taken meanwhile
      // still contains it, and a user action can withdraw it.
      id = s->resume_queue.front();
    }
    // Three outcomes are told apart: threw still true means an exception, an empty optional means
    // the instance was no longer queued, and otherwise the result holds success or an error.
    std::optional<ApiResult> started;
    bool threw = true;
    platform::run_caught("恢复实例 " + id + " ", [&] {
      started = start_queued_instance(backend, id);
      threw = false;
    });
    auto s = backend.lock();
    const auto it = std::find(s->resume_queue.begin(), s->resume_queue.end(), id);
    // Taken off meanwhile by the user's start, stop, restart or removal: their word stands.
    if (it == s->resume_queue.end()) continue;
    s->resume_queue.erase(it);
    if (!threw && !started) continue;  // not started: it had left the queue
    if (!threw && *started) {
      ++restored;
      continue;
    }
    // An exception leaves no result to read, so a generic internal error stands in for it. The
    // failure is recorded and the loop goes on with the next id.
    const ApiError error = threw ? ApiError::internal() : started->error();
    auto view = instance_view_by_id(*s, id);
    const std::string name = view ? view->name : id;
    record_event(s->home(), "warn", "fault", id, name,
                 "恢复上次运行的实例失败：" + error.code + " " + error.message, s->clock());
  }
  if (restored > 0) {
    auto s = backend.lock();
    record_event(s->home(), "info", "lifecycle", std::nullopt, "system",
                 "已恢复上次运行的 " + std::to_string(restored) + " 个实例", s->clock());
  }
}

// The thread owns a share of the backend, so the state stays alive until the thread is done with
// it.
Result<std::unique_ptr<ResumeHandle>, std::string> start_resume(std::shared_ptr<SharedBackend> backend) {
  auto started = platform::StopThread::start(
      "quorbel-resume", [backend = std::move(backend)](const platform::StopSignal& stop) {
        resume_queued(*backend, stop.flag());
      });
  if (!started) return fail(std::move(started).error());
  return std::make_unique<ResumeHandle>(std::move(started).value());
}

void take_exit_snapshot(SharedBackend& backend) {
  {
    auto s = backend.lock();
    // Exchanging the flag under the lock lets exactly one caller save, even when two exit paths
    // overlap. The flag is set before the save, so a failed save is logged and not repeated.
    if (std::exchange(s->exit_snapshot_taken, true)) return;
  }
  if (auto saved = save_last_running(backend); !saved)
    platform::background_log("ERROR", "退出前保存运行快照失败：" + saved.error().to_string());
}

void stop_all_and_exit(SharedBackend* backend, const ExitHooks& hooks) {
  // The snapshot has to be taken before the stops below; afterwards the running list would be
  // empty and nothing would be resumed.
  leave_the_backend(backend, hooks);
  if (backend) {
    platform::run_caught("退出前列举实例", [&] {
      auto views = list_instances(*backend);
      if (!views) {
        platform::background_log("ERROR", "退出前列举实例失败：" + views.error().to_string() +
                                              "（内核随 Quorbel 的退出一并结束）");
        return;
      }
      // Holds pointers into views, which must stay alive and unchanged until the stops have
      // finished.
      std::vector<const InstanceView*> running;
      for (const auto& v : *views)
        if (v.running) running.push_back(&v);
      stop_side_by_side(*backend, running);
    });
  }
  exit_now(hooks);
}

// Leaves without stopping instances one by one; apart from that it takes the same steps as
// stop_all_and_exit.
void snapshot_and_exit(SharedBackend* backend, const ExitHooks& hooks) {
  leave_the_backend(backend, hooks);
  exit_now(hooks);
}

}  // namespace qrb::ipc
