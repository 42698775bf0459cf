#include "qrb/kernel/download_ops.hpp"

#include "qrb/kernel/catalog.hpp"
#include "qrb/kernel/probe.hpp"
#include "qrb/kernel/version.hpp"

namespace qrb::kernel {

using config::ApiError;
using config::ErrorKind;

namespace {

constexpr std::string_view kInfo = "info";
constexpr std::string_view kKernelKind = "kernel";

std::string_view channel_name(bool prerelease) { return prerelease ? "prerelease" : "stable"; }

// What failed is the list, not a download: one sentence says so, under the download's code.
ApiError release_list_error(const KernelError& e) {
  ApiError api = kernel_error_to_api(e);
  if (e.kind() == KernelError::Kind::Download) {
    api.message = "无法获取内核发布列表";
    api.hint = "检查网络（或系统代理）后刷新列表；本地导入不受影响";
  }
  return api;
}

ApiError download_failure(const KernelError& error, std::string_view hint) {
  ApiError api = ApiError::from_kind(ErrorKind::KernelDownloadFailed).with_detail(error.to_string());
  api.hint = std::string(hint);
  return api;
}

// A download fails as a download, with a hint that names its cause: the network's hint only
// where the network is the cause.
ApiError download_error_to_api(const KernelError& error) {
  if (error.kind() == KernelError::Kind::Io)
    return download_failure(error, "临时文件夹或内核目录无法写入：检查磁盘空间和文件夹权限后重试");
  if (error.kind() == KernelError::Kind::Download && error.text() == kCancelledText)
    return download_failure(error, "程序正在退出，下载已取消；再次启动后可重新下载");
  if (error.kind() == KernelError::Kind::Download && error.stage() == kStageExtract)
    return download_failure(error, "发布的压缩包内容不可用：改用其它版本，或手动下载后导入");
  return kernel_error_to_api(error);
}

}  // namespace

ApiResult<KernelView> download_kernel(const KernelBackend& backend, const LockedSteps& locked,
                                      const TransferContext& transfer, const DownloadKernelInput& input,
                                      const ProgressCallback& progress) {
  auto normalized = normalize_version(input.version);
  if (!normalized) return fail(kernel_error_to_api(normalized.error()));
  const std::string version = std::move(normalized).value();
  const std::string label = "下载内核 " + version;
  locked([&] { backend.events.record(kInfo, kKernelKind, label, "开始下载"); });

  auto catalog = fetch_catalog(transfer);
  if (!catalog) return fail(kernel_error_to_api(catalog.error()));
  const KernelRelease* release = nullptr;
  for (const auto& r : *catalog) {
    if (r.version == version) {
      release = &r;
      break;
    }
  }
  if (!release)
    return fail(ApiError::from_kind(ErrorKind::KernelMissing)
                    .with_detail("version " + version + " not found in upstream releases catalog"));

  const KernelStore kernels = backend.kernels();

  std::optional<DownloadStage> last_stage;
  auto reporter = [&](KernelProgress p) {
    if (p.stage != last_stage) {
      last_stage = p.stage;
      locked([&] { backend.events.record(kInfo, kKernelKind, label, std::string(stage_text(p.stage))); });
    }
    if (progress) progress(std::move(p));
  };
  auto installed = download_and_install(transfer, kernels, *release, reporter);
  if (!installed) return fail(download_error_to_api(installed.error()));

  // A failed probe leaves the kernel installed without capabilities; a start probes again. The
  // probe runs the new kernel's programs, so it waits without the lock like the download.
  (void)probe_capabilities(kernels, version, backend.runner);
  std::optional<ApiResult<KernelView>> view;
  locked([&] {
    auto loaded = load_installed_kernel(kernels, version);
    if (!loaded) {
      view = fail(kernel_error_to_api(loaded.error()));
      return;
    }
    backend.events.record(kInfo, kKernelKind, label,
                          "已安装 · " + std::string(channel_name(release->prerelease)));
    view = installed_kernel_view(backend, version);
  });
  return std::move(*view);
}

ApiResult<std::vector<RemoteKernelView>> list_remote_kernels(const KernelBackend& backend,
                                                             const LockedSteps& locked,
                                                             const TransferContext& transfer) {
  auto catalog = fetch_catalog(transfer);
  if (!catalog) return fail(release_list_error(catalog.error()));
  const KernelStore kernels = backend.kernels();
  std::vector<RemoteKernelView> views;
  views.reserve(catalog->size());
  locked([&] {
    for (const auto& r : *catalog)
      views.push_back({r.version, std::string(channel_name(r.prerelease)), r.tag, r.published_at,
                       r.asset_name, r.asset_size, r.download_url, r.html_url,
                       is_installed(kernels, r.version)});
  });
  return views;
}

}  // namespace qrb::kernel
