#include "qrb/ipc/kernel_commands.hpp"

#include "kernel_adapters.hpp"
#include "qrb/ipc/settings_ops.hpp"

namespace qrb::ipc {

KernelOpResult<std::vector<kernel::KernelView>> list_kernels(SharedBackend& backend) {
  auto s = backend.lock();
  KernelSide k(*s);
  return kernel::list_kernels(k.backend);
}

KernelOpResult<kernel::KernelView> import_kernel(SharedBackend& backend,
                                                 const kernel::ImportKernelInput& input) {
  auto s = backend.lock();
  KernelSide k(*s);
  // The probe of the new kernel is a child program: it runs without the lock.
  return kernel::import_kernel(k.backend, input, s.outside());
}

KernelOpResult<std::vector<kernel::KernelView>> uninstall_kernel(SharedBackend& backend,
                                                                 std::string_view version) {
  auto s = backend.lock();
  KernelSide k(*s);
  return kernel::uninstall_kernel(k.backend, version);
}

KernelOpResult<std::vector<std::string>> probe_kernel(SharedBackend& backend, std::string_view version) {
  auto s = backend.lock();
  KernelSide k(*s);
  return kernel::probe_kernel(k.backend, version, s.outside());
}

KernelOpResult<kernel::KernelVerifyResult> verify_kernel(SharedBackend& backend, std::string_view version) {
  auto s = backend.lock();
  KernelSide k(*s);
  return kernel::verify_kernel(k.backend, version);
}

KernelOpResult<SystemInfo> set_default_kernel(SharedBackend& backend, std::string_view version) {
  auto s = backend.lock();
  KernelSide k(*s);
  QRB_TRY(kernel::set_default_kernel(k.backend, version));
  return system_info_locked(*s);
}

// The kernel side is taken under the lock; the store and manager it names live as long as the
// backend. The download and the catalog then run released, taking the lock for each step
// that reads or changes them.
KernelOpResult<kernel::KernelView> download_kernel(SharedBackend& backend,
                                                   const kernel::DownloadKernelInput& input,
                                                   const kernel::ProgressCallback& progress) {
  auto s = backend.lock();
  KernelSide k(*s);
  const std::shared_ptr<kernel::TransferRunner> runner = s->system.transfers;
  const kernel::TransferContext transfer{*runner, s->clock()};
  SharedBackend::Released released(s);
  return kernel::download_kernel(k.backend, backend.locked_steps(), transfer, input, progress);
}

KernelOpResult<std::vector<kernel::RemoteKernelView>> list_remote_kernels(SharedBackend& backend) {
  auto s = backend.lock();
  KernelSide k(*s);
  const std::shared_ptr<kernel::TransferRunner> runner = s->system.transfers;
  const kernel::TransferContext transfer{*runner, s->clock()};
  SharedBackend::Released released(s);
  return kernel::list_remote_kernels(k.backend, backend.locked_steps(), transfer);
}

}  // namespace qrb::ipc
