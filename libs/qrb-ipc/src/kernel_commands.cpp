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
  return kernel::import_kernel(k.backend, input, [&](const std::function<void()>& probe) {
    s.unlock();
    probe();
    s.relock();
  });
}

KernelOpResult<std::vector<kernel::KernelView>> uninstall_kernel(SharedBackend& backend,
                                                                 std::string_view version) {
  auto s = backend.lock();
  KernelSide k(*s);
  return kernel::uninstall_kernel(k.backend, version);
}

// The probe reads only the kernel's own folder and runs the kernel: no lock is needed, and
// none is held while the child runs. The store and runner are never replaced after start-up.
KernelOpResult<std::vector<std::string>> probe_kernel(SharedBackend& backend, std::string_view version) {
  KernelSide k(backend.unguarded());
  return kernel::probe_kernel(k.backend, version);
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

// The store and manager live as long as the backend and are never replaced, so the kernel
// side can be built outside the lock; the operations lock around every step that reads or
// changes them.
KernelOpResult<kernel::KernelView> download_kernel(SharedBackend& backend,
                                                   const kernel::DownloadKernelInput& input,
                                                   const kernel::ProgressCallback& progress) {
  BackendState& s = backend.unguarded();
  KernelSide k(s);
  kernel::TransferContext transfer{s.system.transfer_runner(), s.clock()};
  return kernel::download_kernel(k.backend, backend.mutex(), transfer, input, progress);
}

KernelOpResult<std::vector<kernel::RemoteKernelView>> list_remote_kernels(SharedBackend& backend) {
  BackendState& s = backend.unguarded();
  KernelSide k(s);
  kernel::TransferContext transfer{s.system.transfer_runner(), s.clock()};
  return kernel::list_remote_kernels(k.backend, backend.mutex(), transfer);
}

}  // namespace qrb::ipc
