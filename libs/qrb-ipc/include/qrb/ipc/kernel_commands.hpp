#pragma once
// The kernel operations over the shared backend: the local ones under the lock for their
// whole run, the download and the catalog with the lock only around their short store steps.
#include <string_view>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/ipc/api_system_views.hpp"
#include "qrb/ipc/backend_state.hpp"
#include "qrb/kernel/download_ops.hpp"
#include "qrb/kernel/kernel_ops.hpp"

namespace qrb::ipc {

template <class T>
using KernelOpResult = Result<T, config::ApiError>;

KernelOpResult<std::vector<kernel::KernelView>> list_kernels(SharedBackend& backend);
KernelOpResult<kernel::KernelView> import_kernel(SharedBackend& backend,
                                                 const kernel::ImportKernelInput& input);
KernelOpResult<std::vector<kernel::KernelView>> uninstall_kernel(SharedBackend& backend,
                                                                 std::string_view version);
KernelOpResult<std::vector<std::string>> probe_kernel(SharedBackend& backend, std::string_view version);
KernelOpResult<kernel::KernelVerifyResult> verify_kernel(SharedBackend& backend, std::string_view version);
// Saves the new default and answers the system information.
KernelOpResult<SystemInfo> set_default_kernel(SharedBackend& backend, std::string_view version);

KernelOpResult<kernel::KernelView> download_kernel(SharedBackend& backend,
                                                   const kernel::DownloadKernelInput& input,
                                                   const kernel::ProgressCallback& progress = {});
KernelOpResult<std::vector<kernel::RemoteKernelView>> list_remote_kernels(SharedBackend& backend);

}  // namespace qrb::ipc
