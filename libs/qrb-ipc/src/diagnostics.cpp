#include "qrb/ipc/diagnostics.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "kernel_adapters.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/config/network_book.hpp"
#include "qrb/config/server_book.hpp"
#include "qrb/config/store_error_api.hpp"
#include "qrb/config/text.hpp"
#include "qrb/instance/instance_start.hpp"
#include "qrb/instance/log_tail.hpp"
#include "qrb/ipc/acl_ops.hpp"
#include "qrb/ipc/book_ops.hpp"
#include "qrb/ipc/event_stream.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/ipc/settings_ops.hpp"
#include "qrb/kernel/kernel_ops.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;
using config::ApiError;

constexpr std::size_t kPackageLines = 300;

template <class T>
std::string pretty(const T& v) {
  return config::to_json_pretty(v);
}

std::string joined(const std::vector<std::string>& lines, const std::vector<std::string>& secrets) {
  return instance::mask_joined_lines(lines, secrets);
}

// Makes the first of "quorbel-diag-<ms>", "quorbel-diag-<ms>-2", … whose folder and archive are
// both new in the held diagnostics folder, so two exports in one millisecond never share them,
// and answers its name.
Result<std::string, std::error_code> fresh_package(const platform::HeldDir& dir, std::uint64_t ms) {
  const std::string base = "quorbel-diag-" + std::to_string(ms);
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    if (dir.contains(name + ".zip")) continue;
    const std::error_code ec = dir.make_dir(name, 0777);
    if (!ec) return name;
    if (ec != std::errc::file_exists) return fail(ec);
  }
}

// A path that reaches the held folder itself whatever takes its name meanwhile, for a tool
// that takes paths: the system resolves it to the open descriptor.
std::string held_path(const platform::HeldDir& dir) {
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(dir.fd());
}

}  // namespace

std::optional<fs::path> newest_app_log(const fs::path& logs_dir) {
  std::optional<fs::path> best;
  // Listed in the folder held open from the home down: a link leads out of the home.
  auto logs = platform::HeldDir::open(logs_dir, logs_dir.parent_path(), 0, platform::TopFolder::MayBeLink);
  if (!logs) return best;
  auto entries = logs->list();
  if (!entries) return best;
  struct timespec best_time {};
  for (const auto& entry : *entries) {
    const std::string& name = entry.name;
    if (!name.starts_with("app-") || !name.ends_with(".log")) continue;
    auto st = logs->stat(name);
    if (!st || !S_ISREG(st->st_mode)) continue;
    const struct timespec t = st->st_mtim;
    // Of equal times the one listed later wins.
    if (!best || t.tv_sec > best_time.tv_sec ||
        (t.tv_sec == best_time.tv_sec && t.tv_nsec >= best_time.tv_nsec)) {
      best = logs_dir / name;
      best_time = t;
    }
  }
  return best;
}

std::string diagnostics_dir(SharedBackend& backend) {
  auto s = backend.lock();
  return platform::display_path(s->home() / "diagnostics");
}

Result<void, ApiError> write_package_file(const platform::HeldDir& folder, std::uint64_t& files,
                                          std::string_view name, std::string_view content) {
  const fs::path rel{std::string(name)};
  const fs::path path = folder.path_of(rel);
  auto failed_at = [&](const std::error_code& ec) {
    return fail(ApiError::internal_with_detail("写入 " + platform::display_path(path) + " 失败：" +
                                               platform::error_text(ec)));
  };
  // Its folders are made in the held package folder, never through a link.
  const std::string file = rel.filename().string();
  if (rel.has_parent_path()) {
    auto dir = folder.open_dir(rel.parent_path(), 0777);
    if (!dir) return failed_at(dir.error().ec);
    if (auto failed = dir->write_atomic(file, content, platform::kDefaultFileMode))
      return failed_at(failed.ec);
  } else if (auto failed = folder.write_atomic(file, content, platform::kDefaultFileMode)) {
    return failed_at(failed.ec);
  }
  ++files;
  return {};
}

Result<void, std::string> tar_folder(kernel::TransferRunner& runner, const platform::HeldDir& dir,
                                     std::string_view name, std::string_view archive_name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
    return fail("目录名无效：" + platform::display_path(dir.path_of(std::string(name))));
  // Both the package and the archive are reached through the held folder itself.
  const std::string held = held_path(dir);
  kernel::ToolCommand cmd{
      "bsdtar",
      {"-a", "-c", "-f", held + "/" + std::string(archive_name), "-C", held, std::string(name)},
      {}};
  auto run = runner.run(cmd, std::chrono::minutes(2));
  if (!run) return fail("无法启动 bsdtar：" + run.error());
  if (run->exit_code != 0 || run->timed_out) {
    std::string err(config::trim_unicode(run->err));
    return fail(err.empty() ? kernel::tool_failure_text("bsdtar", *run, std::chrono::minutes(2), "") : err);
  }
  return {};
}

Result<ExportResult, ApiError> export_diagnostics(SharedBackend& backend) {
  fs::path home;
  std::shared_ptr<kernel::TransferRunner> runner;
  platform::Clock* clock = nullptr;
  {
    auto s = backend.lock();
    home = s->home();
    clock = &s->clock();
    runner = s->system.transfers;
  }
  QRB_ASSIGN(SystemInfo system, system_info(backend));
  QRB_ASSIGN(SettingsView settings, get_settings(backend));
  QRB_ASSIGN(std::vector<InstanceView> instances, list_instances(backend));
  std::vector<kernel::KernelView> kernels;
  {
    auto s = backend.lock();
    KernelSide k(*s);
    QRB_ASSIGN(kernels, kernel::kernel_views(k.backend));
  }
  std::vector<config::NetworkProfile> networks;
  std::vector<config::ServerProfile> servers;
  {
    auto s = backend.lock();
    auto n = s->store.load_networks();
    if (!n) return fail(config::store_error_to_api(n.error()));
    auto v = s->store.load_servers();
    if (!v) return fail(config::store_error_to_api(v.error()));
    networks = std::move(*n);
    servers = std::move(*v);
  }
  QRB_ASSIGN(std::vector<ServiceView> services, list_services(backend));
  QRB_ASSIGN(std::vector<AclRuleView> acl, list_acl_rules(backend));
  QRB_ASSIGN(std::vector<MemberView> members, list_members(backend));
  // Every instance's network secret, so no copied log line can carry one.
  std::vector<std::string> secrets;
  {
    auto s = backend.lock();
    for (const auto& v : instances)
      if (auto secret = instance::read_network_secret(*s->manager, v.id);
          secret && !config::is_blank(*secret))
        secrets.push_back(*secret);
  }
  const auto events = read_recent_events(timeline_path(home), kPackageLines);

  const std::uint64_t stamp = platform::stamp_ms(*clock);
  // The package is made, written, packed and removed in the diagnostics folder held open from
  // the home down: never in a folder a link points to, nor one swapped in meanwhile.
  auto held = platform::HeldDir::open(home / "diagnostics", home, 0777);
  if (!held)
    return fail(ApiError::internal_with_detail("创建诊断目录失败：" + platform::error_text(held.error().ec)));
  const platform::HeldDir& dir = *held;
  auto made = fresh_package(dir, stamp);
  if (!made)
    return fail(ApiError::internal_with_detail("创建诊断目录失败：" + platform::error_text(made.error())));
  const std::string name = *made;
  auto opened = dir.open_dir(name);
  if (!opened)
    return fail(
        ApiError::internal_with_detail("创建诊断目录失败：" + platform::error_text(opened.error().ec)));
  const platform::HeldDir& folder = *opened;

  config::JsonValue manifest = config::JsonValue::object();
  manifest["acl_rules"] = acl.size();
  manifest["app"] = "Quorbel";
  manifest["base_dir"] = settings.base_dir;
  manifest["default_kernel"] = settings.default_kernel_version;
  manifest["elevated"] = system.elevated;
  manifest["generated_at_ms"] = stamp;
  manifest["instances"] = instances.size();
  manifest["kernels"] = kernels.size();
  manifest["members"] = members.size();
  manifest["platform"] = settings.platform;
  manifest["services"] = services.size();
  manifest["version"] = settings.app_version;

  std::string timeline;
  for (const auto& e : events) {
    timeline.append(config::to_json_compact(e));
    timeline.push_back('\n');
  }

  std::uint64_t files = 0;
  QRB_TRY(write_package_file(folder, files, "manifest.json", config::dump_json_pretty(manifest)));
  QRB_TRY(write_package_file(folder, files, "system.json", pretty(system)));
  QRB_TRY(write_package_file(folder, files, "settings.json", pretty(settings)));
  QRB_TRY(write_package_file(folder, files, "instances.json", pretty(instances)));
  QRB_TRY(write_package_file(folder, files, "kernels.json", pretty(kernels)));
  QRB_TRY(write_package_file(folder, files, "networks.json", pretty(networks)));
  QRB_TRY(write_package_file(folder, files, "servers.json", pretty(servers)));
  QRB_TRY(write_package_file(folder, files, "services.json", pretty(services)));
  QRB_TRY(write_package_file(folder, files, "acl.json", pretty(acl)));
  QRB_TRY(write_package_file(folder, files, "members.json", pretty(members)));
  QRB_TRY(write_package_file(folder, files, "timeline.jsonl", timeline));

  for (const auto& v : instances) {
    auto log = instance_log(backend, v.id, kPackageLines);
    if (!log) continue;  // never ran, for example
    QRB_TRY(write_package_file(folder, files, "logs/" + v.id + ".log", joined(log->lines, secrets)));
  }
  if (auto app_log = newest_app_log(home / "logs")) {
    if (auto tail = instance::tail_lines(*app_log, kPackageLines, home))
      QRB_TRY(write_package_file(folder, files, "app.log", joined(tail->lines, secrets)));
  }
  QRB_TRY(write_package_file(folder, files, "README.txt", kDiagnosticsReadme));

  const std::string archive = name + ".zip";
  if (auto packed = tar_folder(*runner, dir, name, archive); !packed)
    return fail(ApiError::internal_with_detail("压缩诊断包失败：" + packed.error()));
  (void)dir.remove_tree(name);
  const auto st = dir.stat(archive);
  const std::uint64_t size = st && S_ISREG(st->st_mode) ? static_cast<std::uint64_t>(st->st_size) : 0;
  return ExportResult{platform::display_path(dir.path_of(archive)), files, size};
}

}  // namespace qrb::ipc
