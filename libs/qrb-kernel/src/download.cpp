#include "qrb/kernel/download.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "qrb/config/text.hpp"
#include "qrb/kernel/transfer_command.hpp"
#include "qrb/kernel/unpack.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::kernel {

namespace {

KernelError download_error(std::string message) {
  return KernelError::download("download", std::move(message));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A decimal floating-point number making up the whole word (one leading '+' allowed).
std::optional<double> parse_number(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return v;
}

std::uint64_t bytes_at(double percent, std::uint64_t total) {
  // Multiplied before dividing, so 33.3 % of 1000 bytes is 333, not 332.99….
  const double v = percent * static_cast<double>(total) / 100.0;
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

// Holds the right to download one version: an exclusive lock on a file beside the download
// folder, so two downloads of the same version cannot delete each other's files.
class DownloadLock {
 public:
  static KernelResult<DownloadLock> take(const platform::HeldDir& temp, std::string name,
                                         std::string_view version) {
    auto dir = temp.reopen();
    if (!dir) return fail(KernelError::io(temp.path(), dir.error()));
    auto fd = dir->open_file(name, platform::FileAccess::ReadCreate, platform::kPrivateFileMode);
    if (!fd) return fail(KernelError::io(fd.error().where, fd.error().ec));
    struct stat held {};
    // The lock only counts when the file is still the one of that name (a finishing download
    // unlinks it while holding the lock).
    auto now = dir->stat(name);
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd->get(), &held) != 0 || !now ||
        held.st_ino != now->st_ino || held.st_dev != now->st_dev)
      return fail(download_error("内核 " + std::string(version) + " 正在下载中，请等待当前下载结束"));
    return DownloadLock(std::move(*fd), std::move(*dir), std::move(name));
  }
  DownloadLock(DownloadLock&& o) noexcept = default;
  DownloadLock& operator=(DownloadLock&&) = delete;
  ~DownloadLock() {
    if (fd_) (void)dir_.unlink(name_);
  }

 private:
  DownloadLock(platform::UniqueFd fd, platform::HeldDir dir, std::string name)
      : fd_(std::move(fd)), dir_(std::move(dir)), name_(std::move(name)) {}
  platform::UniqueFd fd_;
  platform::HeldDir dir_;
  std::string name_;
};

// Removes the download folder when the download ends, however it ends.
class FolderCleanup {
 public:
  FolderCleanup(const platform::HeldDir& temp, std::string name) : name_(std::move(name)) {
    if (auto dir = temp.reopen()) temp_ = std::move(*dir);
  }
  FolderCleanup(const FolderCleanup&) = delete;
  FolderCleanup& operator=(const FolderCleanup&) = delete;
  ~FolderCleanup() {
    if (temp_) (void)temp_.remove_tree(name_);
  }

 private:
  platform::HeldDir temp_;
  std::string name_;
};

// curl's exit code when the announced length is past --max-filesize.
constexpr int kCurlFileTooLarge = 63;

// The archive file as curl's output arrives, created with the first byte. It never grows past
// `limit`: a chunk that would take it further is refused, and the transfer ends there.
class ArchiveWriter {
 public:
  ArchiveWriter(const platform::HeldDir& dir, std::string name, std::uint64_t limit)
      : dir_(dir), name_(std::move(name)), limit_(limit) {}
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  bool write(std::string_view chunk) {
    if (chunk.size() > limit_ - written_) {
      over_ = true;
      return false;
    }
    if (!fd_) {
      auto fd = dir_.open_file(name_, platform::FileAccess::CreateNew, platform::kPrivateFileMode);
      if (!fd) return failed(fd.error().ec.value());
      fd_ = std::move(*fd);
    }
    while (!chunk.empty()) {
      const ssize_t put = ::write(fd_.get(), chunk.data(), chunk.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return failed(errno);
      }
      chunk.remove_prefix(static_cast<std::size_t>(put));
      written_ += static_cast<std::uint64_t>(put);
    }
    return true;
  }

  // Closes the file; true when it exists and every write went through.
  bool finish() {
    if (const int err = fd_.close(); err != 0 && error_ == 0) error_ = err;
    return written_ > 0 && error_ == 0 && !over_;
  }
  bool over() const { return over_; }
  int error() const { return error_; }

 private:
  bool failed(int err) {
    error_ = err;
    return false;
  }
  const platform::HeldDir& dir_;
  std::string name_;
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
  platform::UniqueFd fd_;
  int error_ = 0;
  bool over_ = false;
};

// The most the body of `release` may be: its announced size, held to the ceiling too, since an
// origin may announce anything.
std::uint64_t body_limit(const KernelRelease& release) {
  return release.asset_size > 0 && release.asset_size <= kDownloadCeiling ? release.asset_size
                                                                          : kDownloadCeiling;
}

KernelError too_large_error(const KernelRelease& release) {
  if (release.asset_size > 0 && release.asset_size <= kDownloadCeiling)
    return download_error("下载内容超过发布信息给出的大小 " + std::to_string(release.asset_size) +
                          " 字节，已中止");
  return download_error("下载内容超过 " + std::to_string(kDownloadCeiling) + " 字节的上限，已中止");
}

// The download folder, empty: what a crashed download of this pid left goes first.
KernelResult<platform::HeldDir> fresh_folder(const platform::HeldDir& temp, const std::string& name) {
  if (auto ec = temp.remove_tree(name)) return fail(KernelError::io(temp.path_of(name), ec));
  if (auto ec = temp.make_dir(name, platform::kPrivateDirMode))
    return fail(KernelError::io(temp.path_of(name), ec));
  auto dir = temp.open_dir(name);
  if (!dir) return fail(KernelError::io(dir.error().where, dir.error().ec));
  return std::move(*dir);
}

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

}  // namespace

std::string_view stage_text(DownloadStage stage) { return config::wire_name(stage); }

std::string download_folder_name(long pid, std::string_view version) {
  std::string v(version);
  for (char& c : v)
    if (c == '.') c = '_';
  return "quorbel-dl-" + std::to_string(pid) + "-" + v;
}

std::string archive_file_name(std::string_view asset_name) {
  const auto cut = asset_name.find_last_of("/\\:");
  std::string name(cut == std::string_view::npos ? asset_name : asset_name.substr(cut + 1));
  // "." and ".." would name the folder itself or its parent.
  if (name.empty() || name == "." || name == "..") name = "kernel.zip";
  return name;
}

void CurlProgressReader::feed(std::string_view chunk) {
  pending_ += decoder_.feed(chunk);
  std::size_t start = 0;
  while (true) {
    const auto end = pending_.find_first_of("\r\n", start);
    if (end == std::string::npos) break;
    line(std::string_view(pending_).substr(start, end - start));
    start = end + 1;
  }
  pending_.erase(0, start);
}

void CurlProgressReader::line(std::string_view raw) {
  const std::string_view text = config::trim_unicode(raw);
  if (text.ends_with('%')) {
    std::string_view rest = text.substr(0, text.size() - 1);
    while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
    std::size_t from = rest.size();
    while (from > 0 && !is_space(rest[from - 1])) --from;
    if (auto n = parse_number(rest.substr(from)); n && *n >= 0 && *n <= 100) {
      if (*n > highest_) {
        highest_ = *n;
        if (report_) report_({DownloadStage::Downloading, bytes_at(*n, total_), total_, *n});
      }
      return;
    }
  }
  if (text.starts_with('#')) return;  // the bar drawing
  kept_.append(text);
  kept_.push_back('\n');
}

KernelResult<InstalledKernel> download_and_install(const TransferContext& ctx, const KernelStore& store,
                                                   const KernelRelease& release,
                                                   const ProgressCallback& progress) {
  auto report = [&](DownloadStage stage, std::uint64_t downloaded, std::uint64_t total, double percent) {
    if (progress) progress({stage, downloaded, total, percent});
  };
  if (!is_https(release.download_url))
    return fail(download_error("下载地址不是 https：" + shown_name(release.download_url)));
  // Refused before anything is fetched; the install checks again.
  QRB_TRY(store.kernel_dir(release.version));
  QRB_TRY(ensure_store_root(store));
  QRB_TRY(refuse_replacing_bundled(store, release.version));

  // Held from here to the install: a folder put in its place meanwhile is never used.
  QRB_ASSIGN(const platform::HeldDir temp, transfer_folder(ctx));
  const std::string folder_name = download_folder_name(static_cast<long>(::getpid()), release.version);
  QRB_ASSIGN(DownloadLock lock, DownloadLock::take(temp, folder_name + ".lock", release.version));
  QRB_ASSIGN(const platform::HeldDir folder, fresh_folder(temp, folder_name));
  const FolderCleanup cleanup(temp, folder_name);
  const auto cancelled = [&] { return ctx.runner.cancelled(); };

  report(DownloadStage::Downloading, 0, release.asset_size, 0);
  const std::string archive = archive_file_name(release.asset_name);

  const std::uint64_t limit = body_limit(release);
  std::string attempt_text;
  bool done = false;
  for (int attempt = 0; attempt < 2 && !done; ++attempt) {
    ToolCommand cmd = curl_command(ctx);
    cmd.args.push_back("-#");
    if (attempt == 1) {
      report(DownloadStage::Retrying, 0, release.asset_size, 0);
      cmd.args.push_back("-4");
    }
    // The body comes to us through standard output, so its size is counted as it arrives:
    // --max-filesize alone holds only when the length is announced. curl's own retries are off
    // here, since one after part of the body would append the whole body again; the attempts
    // stay. Redirects must not leave https either.
    cmd.args.insert(cmd.args.end(), {"--max-filesize", std::to_string(limit), "--retry", "0", "--proto",
                                     "=https", "-o", "-", release.download_url});
    CurlProgressReader reader(release.asset_size, progress);
    ArchiveWriter writer(folder, archive, limit);
    auto run = ctx.runner.run(
        cmd, kCurlRunLimit, [&](std::string_view chunk) { reader.feed(chunk); },
        [&](std::string_view chunk) { return writer.write(chunk); });
    const bool written = writer.finish();
    if (cancelled()) return fail(download_error(std::string(kCancelledText)));
    if (!run) {
      (void)folder.unlink(archive);
      return fail(download_error("curl 启动失败: " + run.error()));
    }
    if (writer.over() || (run->exit_code == kCurlFileTooLarge && !run->stopped)) {
      (void)folder.unlink(archive);
      return fail(too_large_error(release));
    }
    if (writer.error() != 0) {
      (void)folder.unlink(archive);
      return fail(
          KernelError::io(folder.path_of(archive), std::error_code(writer.error(), std::generic_category())));
    }
    if (run->exit_code == 0 && !run->timed_out && written) {
      done = true;
      break;
    }
    attempt_text = tool_failure_text(kCurlProgram, *run, kCurlRunLimit, config::trim_unicode(reader.kept()));
    (void)folder.unlink(archive);
  }
  if (!done) return fail(download_error(attempt_text));

  auto archive_fd = folder.open_file(archive);
  if (!archive_fd) return fail(KernelError::io(archive_fd.error().where, archive_fd.error().ec));
  if (!release.asset_sha256.empty()) {
    QRB_ASSIGN(const std::string actual, fd_sha256(archive_fd->get(), folder.path_of(archive)));
    if (!digest_eq(actual, release.asset_sha256)) {
      (void)folder.unlink(archive);
      return fail(download_error("下载文件校验失败：期望 sha256 " + shown_name(release.asset_sha256) +
                                 "，实际 " + actual));
    }
  }

  report(DownloadStage::Extracting, 0, 0, 0);
  const std::string extract_name = "extract";
  if (auto ec = folder.make_dir(extract_name, platform::kPrivateDirMode))
    return fail(KernelError::io(folder.path_of(extract_name), ec));
  auto extract = folder.open_dir(extract_name);
  if (!extract) return fail(KernelError::io(extract.error().where, extract.error().ec));
  QRB_TRY(unpack_archive(archive_fd->get(), extract->fd(), extract->path(), cancelled));
  QRB_ASSIGN(const ProgramFolder programs, find_program_folder(extract->fd(), extract->path()));
  QRB_TRY(check_program_folder(programs));
  if (cancelled()) return fail(download_error(std::string(kCancelledText)));

  report(DownloadStage::Importing, 0, 0, 0);
  // An installed entry of this version is replaced only once the new one is complete.
  const auto source = [&](std::string_view name) {
    return SourceFile{programs.dir.get(), std::string(name), programs.shown / name};
  };
  return install_or_replace_kernel(store, release.version, KernelOrigin::Downloaded,
                                   release.prerelease ? KernelChannel::Prerelease : KernelChannel::Stable,
                                   source(platform::kArchiveCoreProgram),
                                   source(platform::kArchiveCliProgram));
}

}  // namespace qrb::kernel
