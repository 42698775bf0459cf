/*
 * Finds the version of a bundled kernel by running its core program, copies both programs into the
 * store when that version is absent, and reports the outcome to an event sink. The detail
 * functions are separate steps: probe the version, record a failed probe, install. Failures become
 * warning events and result values.
 */
#include "qrb/kernel/bundled_kernel.hpp"

#include "qrb/kernel/install.hpp"
#include "qrb/kernel/probe.hpp"
#include "qrb/platform/constants.hpp"

namespace qrb::kernel {

namespace detail {

KernelResult<std::string> bundled_version(const fs::path& bundled_dir, ProbeRunner& runner) {
  return probe_version(bundled_dir / platform::kStoreCoreProgram, runner);
}

void record_version_failure(const KernelError& error, KernelEventSink& events) {
  events.record("warn", "system", "system", "随包内核版本探测失败：" + error.to_string());
}

// The installed check comes first, so an existing entry returns early without an event.
// Capabilities are probed only after the install succeeds, because probe_capabilities looks the
// version up in the store.
BundledImport install_bundled_version(const KernelStore& store, const fs::path& bundled_dir,
                                      const std::string& version, KernelEventSink& events,
                                      ProbeRunner& runner) {
  // Whatever entry already holds this version (downloaded, imported) is left as it is.
  if (is_installed(store, version)) return BundledImport::AlreadyInstalled;
  auto installed = install_bundled_kernel(store, version, bundled_dir / platform::kStoreCoreProgram,
                                          bundled_dir / platform::kStoreCliProgram);
  // A failed install ends here, before any probe.
  if (!installed) {
    events.record("warn", "system", "system", "随包内核导入失败：" + installed.error().to_string());
    return BundledImport::InstallFailed;
  }
  // Without capabilities the first start of an instance probes again.
  (void)probe_capabilities(store, version, runner);
  events.record("info", "system", "system", "已自动导入随包内核 " + version);
  return BundledImport::Imported;
}

}  // namespace detail

BundledImport import_bundled_kernel(const KernelStore& store, const std::optional<fs::path>& bundled_dir,
                                    KernelEventSink& events, ProbeRunner& runner) {
  return import_bundled_kernel(store, bundled_dir, events, runner, [] { return 0; });
}

}  // namespace qrb::kernel
