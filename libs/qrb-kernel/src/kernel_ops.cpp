/*
 * Carries out the kernel commands: listing, probing, importing, verifying, uninstalling and
 * choosing the default, each as a free function over a KernelBackend that returns an ApiResult. A
 * command brings together the kernel store on disk, the global config and the instance configs,
 * and the ones that show kernels fold these into KernelView values, read afresh on each call.
 * Kernel errors and config store errors reach the caller through two separate mappings. Probing
 * and importing run the kernel program inside the caller's ReleasedWait wrapper, with the store
 * and version held in locals first, while the config and view work stays outside it.
 */
#include "qrb/kernel/kernel_ops.hpp"

#include "qrb/config/global_config.hpp"
#include "qrb/config/store_error_api.hpp"
#include "qrb/kernel/probe.hpp"
#include "qrb/kernel/version.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::kernel {

using config::ApiError;
using config::ErrorKind;

namespace {

// Evaluates expr once into a variable named after the line, returns the mapped ApiError on failure
// and otherwise moves the value into decl. It expands to several statements in the caller's scope,
// so it cannot be the body of an if without braces. A decl whose type has a comma in its template
// arguments would split into too many macro arguments.
#define QRB_API_TRY_KERNEL(decl, expr)                                                                 \
  auto QRB_CONCAT(kr_, __LINE__) = (expr);                                                             \
  if (!QRB_CONCAT(kr_, __LINE__)) return fail(kernel_error_to_api(QRB_CONCAT(kr_, __LINE__).error())); \
  decl = std::move(QRB_CONCAT(kr_, __LINE__)).value()

// A config store failure is not a KernelError, so it takes its own mapping here and callers use
// QRB_ASSIGN on the result instead of the macro above.
ApiResult<config::GlobalConfig> load_global(const KernelBackend& backend) {
  auto global = backend.store.load_global();
  if (!global) return fail(config::store_error_to_api(global.error()));
  return std::move(*global);
}

// The separator is added only once out holds text, so an empty list gives an empty string and a
// single item stands alone. Empty items at the front leave no separator either: {"", "a"} gives
// "a".
std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += sep;
    out += item;
  }
  return out;
}

ApiError config_refusal(std::string detail) {
  return ApiError::from_kind(ErrorKind::ConfigInvalid).with_detail(std::move(detail));
}

}  // namespace

// Several kernel kinds share one API kind, for instance Manifest, Io and Store all become
// KernelUnsupported, so the detail text is what still tells them apart. The switch has no default:
// a kind without a case would keep the initial KernelUnsupported.
ApiError kernel_error_to_api(const KernelError& error) {
  ErrorKind kind = ErrorKind::KernelUnsupported;
  switch (error.kind()) {
    case KernelError::Kind::NotInstalled:
      kind = ErrorKind::KernelMissing;
      break;
    case KernelError::Kind::InvalidVersion:
    case KernelError::Kind::BinaryNotFound:
      kind = ErrorKind::KernelNotExecutable;
      break;
    case KernelError::Kind::Probe:
      kind = ErrorKind::KernelProbeFailed;
      break;
    case KernelError::Kind::ChecksumMismatch:
    case KernelError::Kind::Corrupted:
      kind = ErrorKind::KernelChecksumMismatch;
      break;
    case KernelError::Kind::Download:
      kind = ErrorKind::KernelDownloadFailed;
      break;
    case KernelError::Kind::Manifest:
    case KernelError::Kind::Io:
    case KernelError::Kind::Store:
      kind = ErrorKind::KernelUnsupported;
      break;
  }
  return ApiError::from_kind(kind).with_detail(error.to_string());
}

// Groups instance names by the version they refer to, in the order of refs. Keys are the strings
// exactly as configured, so a look-up finds users only under the identical spelling.
std::map<std::string, std::vector<std::string>> kernel_usage(const std::vector<InstanceKernelRef>& refs) {
  std::map<std::string, std::vector<std::string>> usage;
  for (const auto& ref : refs) usage[ref.kernel_version].push_back(ref.name);
  return usage;
}

// Joins a manifest with two facts it does not hold itself: which instances use the version and
// whether it is the default. Both are worked out by the caller, so the views of a whole list can
// share one load of the configs.
KernelView kernel_view(const config::ConfigStore& store, const KernelManifest& m,
                       std::vector<std::string> used_by, bool is_default) {
  // A manifest's version is normalised on read, so its folder name is always a plain one; a
  // name that is not shows no paths rather than an unchecked one.
  auto checked = KernelStore(store.kernels_dir()).kernel_dir(m.version);
  fs::path dir = checked ? *checked : fs::path();
  KernelView v;
  v.version = m.version;
  bool local = m.origin == KernelOrigin::Local;
  // A local kernel still has a channel in its manifest, because an import passes Stable to the
  // installer. The origin therefore wins here, and is_stable also asks for a kernel that is not
  // local; otherwise an import would show up as a stable release.
  v.channel = local ? "local" : std::string(config::wire_name(m.channel));
  v.origin = std::string(config::wire_name(m.origin));
  v.os = m.os;
  v.arch = m.arch;
  v.installed_at = m.installed_at;
  v.is_stable = !local && m.channel == KernelChannel::Stable;
  v.modified = m.modified;
  v.capability_count = m.capabilities.size();
  v.capabilities = m.capabilities;
  v.limits = m.limits;
  if (!dir.empty()) {
    v.core_path = platform::display_path(dir / platform::kStoreCoreProgram);
    v.cli_path = platform::display_path(dir / platform::kStoreCliProgram);
  }
  v.used_by = std::move(used_by);
  v.is_default = is_default;
  return v;
}

// The configs are loaded once and matched in memory, one look-up per manifest, and the views keep
// the order of the installed list. If any of the three loads fails, the whole call fails. A
// version that an instance names but that is not installed gets no view.
ApiResult<std::vector<KernelView>> kernel_views(const KernelBackend& backend) {
  QRB_API_TRY_KERNEL(std::vector<KernelManifest> manifests, list_installed_kernels(backend.kernels()));
  QRB_ASSIGN(config::GlobalConfig global, load_global(backend));
  QRB_ASSIGN(std::vector<InstanceKernelRef> refs, backend.instances.load_instance_configs());
  auto usage = kernel_usage(refs);
  std::vector<KernelView> views;
  for (const auto& m : manifests) {
    auto it = usage.find(m.version);
    views.push_back(kernel_view(backend.store, m, it == usage.end() ? std::vector<std::string>{} : it->second,
                                m.version == global.default_kernel_version));
  }
  return views;
}

// Expects an already normalised version, as import_kernel passes. The users are looked up under
// the argument itself, while the default flag compares the manifest's version, so another spelling
// could find the kernel and still show no users.
ApiResult<KernelView> installed_kernel_view(const KernelBackend& backend, std::string_view version) {
  QRB_API_TRY_KERNEL(InstalledKernel kernel, load_installed_kernel(backend.kernels(), version));
  QRB_ASSIGN(std::vector<InstanceKernelRef> refs, backend.instances.load_instance_configs());
  auto usage = kernel_usage(refs);
  QRB_ASSIGN(config::GlobalConfig global, load_global(backend));
  auto it = usage.find(std::string(version));
  return kernel_view(backend.store, kernel.manifest,
                     it == usage.end() ? std::vector<std::string>{} : it->second,
                     kernel.manifest.version == global.default_kernel_version);
}

ApiResult<std::vector<KernelView>> list_kernels(const KernelBackend& backend) {
  return kernel_views(backend);
}

ApiResult<std::vector<std::string>> probe_kernel(const KernelBackend& backend, std::string_view version,
                                                 const ReleasedWait& outside) {
  QRB_API_TRY_KERNEL(std::string v, normalize_version(version));
  const KernelStore kernels = backend.kernels();
  // The slot the closure fills. The outside wrapper must have run the closure by the time it
  // returns, because the optional is dereferenced right after.
  std::optional<KernelResult<CapabilitySet>> probed;
  outside([&] { probed = probe_capabilities(kernels, v, backend.runner); });
  QRB_API_TRY_KERNEL(CapabilitySet set, std::move(*probed));
  return capability_list(set);
}

namespace {

// Separates mistakes in the input from faults of a kernel: a wrong program path or an already
// installed version gets a message with a hint, and everything else falls through to the general
// mapping.
ApiError import_refusal(const KernelStore& kernels, std::string_view version, const KernelError& error) {
  const std::string v(version);
  // Both are what the user typed, not a fault of a kernel: the hint says what to change.
  if (error.kind() == KernelError::Kind::BinaryNotFound)
    return ApiError::make("B1005", "找不到要导入的内核程序",
                          "检查路径：" + error.path() +
                              " 不存在或不是普通文件，填写 easytier-core / easytier-cli 的完整路径")
        .with_detail(error.to_string());
  // Looked at in the store held open, never through a link on the way.
  auto held_has = [&] {
    // A version that forms no folder name is carried on as a failed hold, so dir is dereferenced
    // only after store has succeeded, which implies that dir did too.
    auto dir = kernels.kernel_dir(v);
    auto store = dir ? hold_store(kernels) : KernelResult<platform::HeldDir>(fail(std::move(dir).error()));
    return store && store->contains(dir->filename());
  };
  // The Manifest kind alone does not prove that the version is there, since text that fails to
  // parse gives it as well. The store must also hold an entry with that folder name before the
  // user is told to uninstall first.
  if (error.kind() == KernelError::Kind::Manifest && held_has())
    return ApiError::make("B1005", "内核 " + v + " 已安装",
                          "先在内核中心卸载已安装的 " + v + "，再导入这个版本")
        .with_detail(error.to_string());
  return kernel_error_to_api(error);
}

}  // namespace

// Installs, probes, then reads the entry back, and the order matters: a successful probe rewrites
// the manifest, so the returned view already shows the capabilities it found. After a failed probe
// the view shows the manifest as it stood.
ApiResult<KernelView> import_kernel(const KernelBackend& backend, const ImportKernelInput& input,
                                    const ReleasedWait& outside) {
  QRB_API_TRY_KERNEL(std::string v, normalize_version(input.version));
  auto installed =
      install_imported_kernel(backend.kernels(), v, KernelChannel::Stable, input.core_path, input.cli_path);
  if (!installed) return fail(import_refusal(backend.kernels(), v, installed.error()));
  // A kernel whose probe fails is still imported; the first start probes it again.
  const KernelStore kernels = backend.kernels();
  outside([&] { (void)probe_capabilities(kernels, v, backend.runner); });
  return installed_kernel_view(backend, v);
}

// Digests that differ are not an error of this call: they come back as a successful result with ok
// false and the expected and actual values side by side. An error means the version was not valid
// or the check itself failed.
ApiResult<KernelVerifyResult> verify_kernel(const KernelBackend& backend, std::string_view version) {
  QRB_API_TRY_KERNEL(std::string v, normalize_version(version));
  QRB_API_TRY_KERNEL(KernelDigestCheck check, verify_installed_kernel(backend.kernels(), v));
  KernelVerifyResult r;
  r.version = check.version;
  r.ok = check.core_ok && check.cli_ok;
  r.core_ok = check.core_ok;
  r.cli_ok = check.cli_ok;
  r.expected_core = check.expected_core;
  r.actual_core = check.actual_core;
  r.expected_cli = check.expected_cli;
  r.actual_cli = check.actual_cli;
  return r;
}

// Refuses while the version is the global default or any instance refers to it, running or not, so
// that no config is left naming a removed kernel. Both tests come before anything on disk changes.
// The returned list is built after the removal, so an error from that last step does not mean the
// kernel is still there.
ApiResult<std::vector<KernelView>> uninstall_kernel(const KernelBackend& backend, std::string_view version) {
  QRB_API_TRY_KERNEL(std::string v, normalize_version(version));
  QRB_ASSIGN(config::GlobalConfig global, load_global(backend));
  if (global.default_kernel_version == v)
    return fail(config_refusal("内核 " + v + " 是全局默认内核，先把默认切到其它版本再卸载"));
  QRB_ASSIGN(std::vector<InstanceKernelRef> refs, backend.instances.load_instance_configs());
  // Ids of the instances on this version, and the subset of them now running. With a and b on it
  // and only b running, the refusal names both as users and then b as the one to stop.
  std::vector<std::string> users, running;
  for (const auto& ref : refs) {
    if (ref.kernel_version != v) continue;
    users.push_back(ref.id);
    if (backend.instances.is_running(ref.id)) running.push_back(ref.id);
  }
  if (!users.empty()) {
    std::string detail = "被实例占用：" + join(users, "、");
    if (!running.empty()) detail += "；其中正在运行：" + join(running, "、") + "（先停止或重启到其它内核）";
    return fail(config_refusal(std::move(detail)));
  }
  auto removed = remove_kernel(backend.kernels(), v);
  if (!removed) return fail(kernel_error_to_api(removed.error()));
  backend.events.record("info", "kernel", "卸载内核", "已卸载 " + v);
  return kernel_views(backend);
}

// The installed test comes before the comparison with the current default, so naming a default
// whose entry is gone gives KernelMissing instead of a quiet success. Setting the same default
// again neither saves nor records an event.
ApiResult<void> set_default_kernel(const KernelBackend& backend, std::string_view version) {
  QRB_API_TRY_KERNEL(std::string v, normalize_version(version));
  if (!is_installed(backend.kernels(), v))
    return fail(
        ApiError::from_kind(ErrorKind::KernelMissing).with_detail("kernel " + v + " is not installed"));
  QRB_ASSIGN(config::GlobalConfig global, load_global(backend));
  if (global.default_kernel_version == v) return {};
  // Changes one field of the config just loaded and saves the whole back, which keeps the other
  // settings.
  global.default_kernel_version = v;
  auto saved = backend.store.save_global(global);
  if (!saved) return fail(config::store_error_to_api(saved.error()));
  backend.events.record("info", "kernel", "默认内核", "已设为 " + v);
  return {};
}

}  // namespace qrb::kernel
