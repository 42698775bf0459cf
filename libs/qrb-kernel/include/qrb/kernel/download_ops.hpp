#pragma once
// The two kernel commands that go to the network. Unlike the local ones they are called
// WITHOUT the backend lock: they run only their short steps through `locked`, so the catalog
// fetch and the download never hold up the rest of the backend.
#include <cstdint>
#include <string>
#include <vector>

#include "qrb/config/fields.hpp"
#include "qrb/kernel/download.hpp"
#include "qrb/kernel/kernel_ops.hpp"
#include "qrb/kernel/transfer_context.hpp"

namespace qrb::kernel {

struct DownloadKernelInput {
  std::string version;
};

// One release of the catalog as the interface lists it.
struct RemoteKernelView {
  std::string version;
  std::string channel;  // "prerelease" or "stable"
  std::string tag;
  std::string published_at;
  std::string asset_name;
  std::uint64_t asset_size = 0;
  std::string download_url;
  std::string html_url;
  bool installed = false;
  friend bool operator==(const RemoteKernelView&, const RemoteKernelView&) = default;
};

// Looks the version up in the catalog, downloads and installs it; each new stage becomes a
// timeline entry, and every report goes on to `progress` when one is given.
ApiResult<KernelView> download_kernel(const KernelBackend& backend, const LockedSteps& locked,
                                      const TransferContext& transfer, const DownloadKernelInput& input,
                                      const ProgressCallback& progress = {});

// The catalog, newest first, each release marked when it is installed.
ApiResult<std::vector<RemoteKernelView>> list_remote_kernels(const KernelBackend& backend,
                                                             const LockedSteps& locked,
                                                             const TransferContext& transfer);

}  // namespace qrb::kernel

QRB_FIELDS(qrb::kernel::DownloadKernelInput, field("version", &qrb::kernel::DownloadKernelInput::version));
QRB_FIELDS(qrb::kernel::RemoteKernelView, field("version", &qrb::kernel::RemoteKernelView::version),
           field("channel", &qrb::kernel::RemoteKernelView::channel),
           field("tag", &qrb::kernel::RemoteKernelView::tag),
           field("published_at", &qrb::kernel::RemoteKernelView::published_at),
           field("asset_name", &qrb::kernel::RemoteKernelView::asset_name),
           field("asset_size", &qrb::kernel::RemoteKernelView::asset_size),
           field("download_url", &qrb::kernel::RemoteKernelView::download_url),
           field("html_url", &qrb::kernel::RemoteKernelView::html_url),
           field("installed", &qrb::kernel::RemoteKernelView::installed));
