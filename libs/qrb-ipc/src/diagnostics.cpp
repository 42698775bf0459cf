#include "qrb/ipc/diagnostics.hpp"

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
#include "qrb/platform/no_follow.hpp"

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

// The first name of "quorbel-diag-<ms>", "quorbel-diag-<ms>-2", … whose folder and archive are
// both new, so two exports in one millisecond never share them.
fs::path fresh_package(const fs::path& dir, std::uint64_t ms) {
  const std::string base = "quorbel-diag-" + std::to_string(ms);
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dir / name, ec)) &&
        !fs::exists(fs::symlink_status(dir / (name + ".zip"), ec)))
      return dir / name;
  }
}

}  // namespace

std::optional<fs::path> newest_app_log(const fs::path& logs_dir) {
  std::optional<fs::path> best;
  fs::file_time_type best_time{};
  std::error_code ec;
  if (!platform::is_real_dir(logs_dir)) return best;  // a link leads out of the home
  for (fs::directory_iterator it(logs_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("app-") || !name.ends_with(".log")) continue;
    std::error_code tec;
    if (it->symlink_status(tec).type() != fs::file_type::regular || tec) continue;
    const auto t = it->last_write_time(tec);
    if (tec) continue;
    if (!best || t >= best_time) {  // of equal times the one listed later wins
      best = it->path();
      best_time = t;
    }
  }
  return best;
}

std::string diagnostics_dir(SharedBackend& backend) {
  auto s = backend.lock();
  return platform::display_path(s->home() / "diagnostics");
}

Result<void, ApiError> write_package_file(const fs::path& folder, std::uint64_t& files, std::string_view name,
                                          std::string_view content) {
  const fs::path path = folder / fs::path(std::string(name));
  // Its folders are made from the package folder down, never through a link.
  if (auto failed = platform::write_file_atomic(path, content, platform::kDefaultFileMode, folder))
    return fail(ApiError::internal_with_detail("写入 " + platform::display_path(path) + " 失败：" +
                                               platform::error_text(failed.ec)));
  ++files;
  return {};
}

Result<void, std::string> tar_folder(kernel::TransferRunner& runner, const fs::path& folder,
                                     const fs::path& archive) {
  const fs::path parent = folder.parent_path();
  if (parent.empty()) return fail("目录没有父级：" + platform::display_path(folder));
  const std::string name = folder.filename().string();
  if (name.empty() || name == "." || name == "..")
    return fail("目录名无效：" + platform::display_path(folder));
  kernel::ToolCommand cmd{"bsdtar", {"-a", "-c", "-f", archive.string(), "-C", parent.string(), name}, {}};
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
  const fs::path dir = home / "diagnostics";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The package is written and then removed in there: never in a folder a link points to.
  if (!ec && !platform::is_real_dir(dir)) ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  const fs::path folder = fresh_package(dir, stamp);
  if (!ec) fs::create_directories(folder, ec);
  if (ec) return fail(ApiError::internal_with_detail("创建诊断目录失败：" + platform::error_text(ec)));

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

  fs::path archive = folder;
  archive += ".zip";
  if (auto packed = tar_folder(*runner, folder, archive); !packed)
    return fail(ApiError::internal_with_detail("压缩诊断包失败：" + packed.error()));
  (void)platform::remove_tree(folder, home);
  const auto size = fs::file_size(archive, ec);
  return ExportResult{platform::display_path(archive), files, ec ? 0 : static_cast<std::uint64_t>(size)};
}

}  // namespace qrb::ipc
