#pragma once
// Brings the kernel that ships beside the program into the store at start-up, once per version.
#include <filesystem>
#include <optional>

#include "qrb/kernel/kernel_backend.hpp"

namespace qrb::kernel {

enum class BundledImport {
  NoBundledKernel,
  VersionProbeFailed,
  AlreadyInstalled,
  InstallFailed,
  Imported,
};

// `bundled_dir` is what find_bundled_kernel answered. Nothing here fails the start: every
// problem becomes a timeline entry. The version probe runs before `lock` is called; the store
// work and the entries run under the lock it returns.
template <class LockFn>
BundledImport import_bundled_kernel(const KernelStore& store, const std::optional<fs::path>& bundled_dir,
                                    KernelEventSink& events, ProbeRunner& runner, LockFn&& lock);

// The same without a lock, for callers that are alone with the state.
BundledImport import_bundled_kernel(const KernelStore& store, const std::optional<fs::path>& bundled_dir,
                                    KernelEventSink& events, ProbeRunner& runner);

namespace detail {
// The part that runs without the lock: the version the shipped core reports.
KernelResult<std::string> bundled_version(const fs::path& bundled_dir, ProbeRunner& runner);
void record_version_failure(const KernelError& error, KernelEventSink& events);
BundledImport install_bundled_version(const KernelStore& store, const fs::path& bundled_dir,
                                      const std::string& version, KernelEventSink& events,
                                      ProbeRunner& runner);
}  // namespace detail

template <class LockFn>
BundledImport import_bundled_kernel(const KernelStore& store, const std::optional<fs::path>& bundled_dir,
                                    KernelEventSink& events, ProbeRunner& runner, LockFn&& lock) {
  if (!bundled_dir) return BundledImport::NoBundledKernel;
  auto version = detail::bundled_version(*bundled_dir, runner);  // unlocked on purpose
  [[maybe_unused]] auto guard = lock();
  if (!version) {
    detail::record_version_failure(version.error(), events);
    return BundledImport::VersionProbeFailed;
  }
  return detail::install_bundled_version(store, *bundled_dir, *version, events, runner);
}

}  // namespace qrb::kernel
