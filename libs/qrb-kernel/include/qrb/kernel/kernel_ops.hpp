#pragma once
// The backend side of the local kernel commands. Each operation answers its result record or
// an ApiError; the caller holds the backend lock for the whole call, except around the probes,
// which run through the caller's `outside` (and are time-limited besides).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/config/fields.hpp"
#include "qrb/kernel/install.hpp"
#include "qrb/kernel/kernel_backend.hpp"

namespace qrb::kernel {

struct KernelView {
  std::string version;
  std::string channel;  // "local" for imports, else the manifest's channel
  std::string origin;
  std::string os;
  std::string arch;
  std::string installed_at;
  bool is_stable = false;
  bool modified = false;
  std::uint64_t capability_count = 0;
  std::vector<std::string> capabilities;
  std::vector<std::string> limits;
  std::string core_path;
  std::string cli_path;
  std::vector<std::string> used_by;
  bool is_default = false;
  friend bool operator==(const KernelView&, const KernelView&) = default;
};

struct KernelVerifyResult {
  std::string version;
  bool ok = false;
  bool core_ok = false;
  bool cli_ok = false;
  std::string expected_core;
  std::string actual_core;
  std::string expected_cli;
  std::string actual_cli;
};

struct ImportKernelInput {
  std::string version;
  std::string core_path;
  std::string cli_path;
};

template <class T>
using ApiResult = Result<T, config::ApiError>;

config::ApiError kernel_error_to_api(const KernelError& error);

// Version text to the names of the profiles that name it, in profile order (no normalising).
std::map<std::string, std::vector<std::string>> kernel_usage(const std::vector<InstanceKernelRef>& refs);

KernelView kernel_view(const config::ConfigStore& store, const KernelManifest& manifest,
                       std::vector<std::string> used_by, bool is_default);
// Every installed kernel, newest first.
ApiResult<std::vector<KernelView>> kernel_views(const KernelBackend& backend);
// The view of one installed (normalised) version, as import and download answer it.
ApiResult<KernelView> installed_kernel_view(const KernelBackend& backend, std::string_view version);

ApiResult<std::vector<KernelView>> list_kernels(const KernelBackend& backend);
// The probe runs through `outside` (the caller releases its lock there).
ApiResult<std::vector<std::string>> probe_kernel(const KernelBackend& backend, std::string_view version,
                                                 const ReleasedWait& outside);
ApiResult<KernelView> import_kernel(const KernelBackend& backend, const ImportKernelInput& input,
                                    const ReleasedWait& outside);
ApiResult<KernelVerifyResult> verify_kernel(const KernelBackend& backend, std::string_view version);
ApiResult<std::vector<KernelView>> uninstall_kernel(const KernelBackend& backend, std::string_view version);
// Saves the new default; the command answers the system information afterwards, unlocked.
ApiResult<void> set_default_kernel(const KernelBackend& backend, std::string_view version);

}  // namespace qrb::kernel

QRB_FIELDS(qrb::kernel::KernelView, field("version", &qrb::kernel::KernelView::version),
           field("channel", &qrb::kernel::KernelView::channel),
           field("origin", &qrb::kernel::KernelView::origin), field("os", &qrb::kernel::KernelView::os),
           field("arch", &qrb::kernel::KernelView::arch),
           field("installed_at", &qrb::kernel::KernelView::installed_at),
           field("is_stable", &qrb::kernel::KernelView::is_stable),
           field("modified", &qrb::kernel::KernelView::modified),
           field("capability_count", &qrb::kernel::KernelView::capability_count),
           field("capabilities", &qrb::kernel::KernelView::capabilities),
           field("limits", &qrb::kernel::KernelView::limits),
           field("core_path", &qrb::kernel::KernelView::core_path),
           field("cli_path", &qrb::kernel::KernelView::cli_path),
           field("used_by", &qrb::kernel::KernelView::used_by),
           field("is_default", &qrb::kernel::KernelView::is_default));

QRB_FIELDS(qrb::kernel::KernelVerifyResult, field("version", &qrb::kernel::KernelVerifyResult::version),
           field("ok", &qrb::kernel::KernelVerifyResult::ok),
           field("core_ok", &qrb::kernel::KernelVerifyResult::core_ok),
           field("cli_ok", &qrb::kernel::KernelVerifyResult::cli_ok),
           field("expected_core", &qrb::kernel::KernelVerifyResult::expected_core),
           field("actual_core", &qrb::kernel::KernelVerifyResult::actual_core),
           field("expected_cli", &qrb::kernel::KernelVerifyResult::expected_cli),
           field("actual_cli", &qrb::kernel::KernelVerifyResult::actual_cli));

QRB_FIELDS(qrb::kernel::ImportKernelInput, field("version", &qrb::kernel::ImportKernelInput::version),
           field("corePath", &qrb::kernel::ImportKernelInput::core_path),
           field("cliPath", &qrb::kernel::ImportKernelInput::cli_path));
