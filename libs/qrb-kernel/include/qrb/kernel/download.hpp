#pragma once
// Turning one release of the catalog into an installed kernel: download with curl (two
// attempts, progress from its bar), digest check, unpack, find the programs, install.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "qrb/config/fields.hpp"
#include "qrb/kernel/install.hpp"
#include "qrb/kernel/release.hpp"
#include "qrb/kernel/transfer_context.hpp"
#include "qrb/platform/utf8.hpp"

namespace qrb::kernel {

// The steps a download reports; the interface shows each by its text (QRB_ENUM_NAMES below).
enum class DownloadStage { Downloading, Retrying, Extracting, Importing };
std::string_view stage_text(DownloadStage stage);

// The stages of a download's KernelError.
inline constexpr std::string_view kStageDownload = "download";
inline constexpr std::string_view kStageExtract = "extract";

struct KernelProgress {
  DownloadStage stage = DownloadStage::Downloading;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;  // the catalog's asset size; 0 for releases from the feed
  double percent = 0;

  friend bool operator==(const KernelProgress&, const KernelProgress&) = default;
};

using ProgressCallback = std::function<void(KernelProgress)>;

// The most a download may bring, whatever size the catalog gives (or when it gives none): far
// above any kernel archive, and still a bound on the temporary folder (often a small memory file
// system).
inline constexpr std::uint64_t kDownloadCeiling = 256u << 20;

// "quorbel-dl-<pid>-<version with '.' as '_'>".
std::string download_folder_name(long pid, std::string_view version);
// The asset name after its last '/', '\' or ':', so it never leads out of the download folder.
std::string archive_file_name(std::string_view asset_name);

// Reads curl's "-#" error stream: reports each rising percentage, keeps the other lines (not
// the bar drawing) for the error text.
class CurlProgressReader {
 public:
  CurlProgressReader(std::uint64_t total, ProgressCallback report)
      : total_(total), report_(std::move(report)) {}
  void feed(std::string_view chunk);
  // The kept lines, each followed by a line feed.
  const std::string& kept() const { return kept_; }

 private:
  void line(std::string_view text);
  std::uint64_t total_;
  ProgressCallback report_;
  platform::Utf8StreamDecoder decoder_;
  std::string pending_;
  std::string kept_;
  double highest_ = -1;
};

// Downloads, checks and installs `release` into `store` with origin downloaded. The body may be
// at most the catalog's asset size and never more than kDownloadCeiling; the archive must be a
// zip of stored or deflated entries, may hold only folders and regular files and unpacks to at
// most unpack_bound of its size. The transfer folder is held open from its check to the install,
// and every step works in it. A second download of the same version while one runs is refused.
// A cancelled runner ends the download (also while it unpacks) with kCancelledText. The
// callback runs on this thread.
KernelResult<InstalledKernel> download_and_install(const TransferContext& ctx, const KernelStore& store,
                                                   const KernelRelease& release,
                                                   const ProgressCallback& progress);

}  // namespace qrb::kernel

QRB_ENUM_NAMES(qrb::kernel::DownloadStage, "下载中…", "重试下载…", "解压中…", "导入中…");
// The payload of the "quorbel://kernel-progress" event.
QRB_FIELDS(qrb::kernel::KernelProgress, field("stage", &qrb::kernel::KernelProgress::stage),
           field("downloaded", &qrb::kernel::KernelProgress::downloaded),
           field("total", &qrb::kernel::KernelProgress::total),
           field("percent", &qrb::kernel::KernelProgress::percent));
