#include "qrb/kernel/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::kernel {

namespace {

namespace fs = std::filesystem;

// Deeper paths are refused: the download folder's removal has a depth bound of its own.
constexpr std::size_t kMaxEntryDepth = 32;

KernelError extract_error(std::string message) {
  return KernelError::download("extract", std::move(message));
}

KernelError os_error(const fs::path& path, int err) {
  return KernelError::io(path, std::error_code(err, std::generic_category()));
}

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

bool holds_programs(const fs::path& dir) {
  return is_plain_file(dir / platform::kArchiveCoreProgram) &&
         is_plain_file(dir / platform::kArchiveCliProgram);
}

std::string program_names(std::string_view joiner) {
  return std::string(platform::kArchiveCoreProgram) + std::string(joiner) +
         std::string(platform::kArchiveCliProgram);
}

// One reading of the archive, from its start.
class ArchiveReader {
 public:
  explicit ArchiveReader(int fd) : a_(archive_read_new()) {
    // The release formats only: whatever else the bytes might be is refused unread.
    archive_read_support_format_zip(a_);
    archive_read_support_format_tar(a_);
    archive_read_support_filter_gzip(a_);
    archive_read_support_filter_bzip2(a_);
    archive_read_support_filter_xz(a_);
    if (::lseek(fd, 0, SEEK_SET) != 0 || archive_read_open_fd(a_, fd, 1 << 16) != ARCHIVE_OK) failed_ = true;
  }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
  ~ArchiveReader() { archive_read_free(a_); }

  // The next entry; nullptr at the end, or after a failure (then error() says so).
  archive_entry* next() {
    if (failed_) return nullptr;
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a_, &entry);
    if (r == ARCHIVE_EOF) return nullptr;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      failed_ = true;
      return nullptr;
    }
    return entry;
  }
  bool failed() const { return failed_; }
  KernelError error() const {
    const char* text = archive_error_string(a_);
    return extract_error("压缩包无法读取：" + std::string(text ? text : "不是 zip 或 tar 压缩包"));
  }
  archive* get() { return a_; }
  void fail() { failed_ = true; }

 private:
  archive* a_;
  bool failed_ = false;
};

// What an entry is, when it is something a kernel archive must not hold.
std::optional<std::string_view> refused_kind(archive_entry* entry) {
  if (archive_entry_hardlink(entry)) return "硬链接";
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
    case AE_IFREG:
      return std::nullopt;
    case AE_IFLNK:
      return "符号链接";
    case AE_IFCHR:
    case AE_IFBLK:
      return "设备文件";
    case AE_IFIFO:
      return "命名管道";
    case AE_IFSOCK:
      return "套接字";
    default:
      return "特殊文件";
  }
}

struct EntryPath {
  std::vector<std::string> parts;  // empty: the extract folder itself ("./")
  std::string shown;               // as the archive names it, without "./" or a trailing '/'
};

// The entry's path below the extract folder; none when it would lead anywhere else.
std::optional<EntryPath> entry_path(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  if (!raw) raw = archive_entry_pathname_utf8(entry);
  if (!raw || *raw == '\0' || *raw == '/') return std::nullopt;
  EntryPath out;
  std::string_view rest(raw);
  while (!rest.empty()) {
    const auto cut = rest.find('/');
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    out.parts.emplace_back(part);
  }
  if (out.parts.size() > kMaxEntryDepth) return std::nullopt;
  for (const auto& part : out.parts) out.shown += (out.shown.empty() ? "" : "/") + part;
  return out;
}

std::string shown_raw(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  return platform::lossy_utf8(raw ? raw : "");
}

KernelError too_large(std::uint64_t bound) {
  return extract_error("压缩包解开后超过 " + std::to_string(bound) + " 字节的上限，已中止");
}

// The listing: every entry's kind, path and announced size, before anything is written.
KernelResult<void> check_listing(int fd, std::uint64_t bound) {
  ArchiveReader reader(fd);
  std::uint64_t announced = 0;
  std::size_t count = 0;
  while (archive_entry* entry = reader.next()) {
    if (++count > kUnpackMaxEntries)
      return fail(extract_error("压缩包的条目超过 " + std::to_string(kUnpackMaxEntries) + " 个，已中止"));
    auto path = entry_path(entry);
    if (!path) return fail(extract_error("压缩包含不可用的路径：" + shown_raw(entry)));
    if (auto kind = refused_kind(entry))
      return fail(extract_error("压缩包只能含普通文件和文件夹，" + platform::display_path(path->shown) +
                                " 是" + std::string(*kind)));
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry)) {
      const auto size = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
      if (size > bound - announced) return fail(too_large(bound));
      announced += size;
    }
    if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) reader.fail();
  }
  if (reader.failed()) return fail(reader.error());
  return {};
}

// Opens (making it when missing) each folder of `parts` below `top`, never through a link.
KernelResult<platform::UniqueFd> open_folders(int top, const fs::path& top_path,
                                              const std::vector<std::string>& parts, std::size_t count) {
  platform::UniqueFd dir(::fcntl(top, F_DUPFD_CLOEXEC, 0));
  if (!dir) return fail(os_error(top_path, errno));
  fs::path where = top_path;
  for (std::size_t i = 0; i < count; ++i) {
    where /= parts[i];
    if (::mkdirat(dir.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST)
      return fail(os_error(where, errno));
    platform::UniqueFd next(
        ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      // A file of the same name came first.
      if (errno == ENOTDIR || errno == ELOOP)
        return fail(extract_error("压缩包含重复的条目：" +
                                  platform::display_path(where.lexically_relative(top_path))));
      return fail(os_error(where, errno));
    }
    dir = std::move(next);
  }
  return dir;
}

// Writes the data of the current entry to `fd`, counting it against what the bound leaves.
KernelResult<void> write_data(ArchiveReader& reader, int fd, const fs::path& path, std::uint64_t bound,
                              std::uint64_t& written) {
  char buf[1 << 16];
  for (;;) {
    const la_ssize_t got = archive_read_data(reader.get(), buf, sizeof buf);
    if (got < 0) return fail(reader.error());
    if (got == 0) return {};
    const auto n = static_cast<std::uint64_t>(got);
    if (n > bound - written) return fail(too_large(bound));
    for (la_ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(fd, buf + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(os_error(path, errno));
      }
      done += put;
    }
    written += n;
  }
}

KernelResult<void> extract_entries(int fd, const fs::path& extract_dir, std::uint64_t bound) {
  const platform::UniqueFd top(::open(extract_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top) return fail(os_error(extract_dir, errno));
  ArchiveReader reader(fd);
  std::uint64_t written = 0;
  while (archive_entry* entry = reader.next()) {
    // The listing passed; an archive that reads differently the second time is refused alike.
    auto path = entry_path(entry);
    if (!path) return fail(extract_error("压缩包含不可用的路径：" + shown_raw(entry)));
    if (auto kind = refused_kind(entry))
      return fail(extract_error("压缩包只能含普通文件和文件夹，" + platform::display_path(path->shown) +
                                " 是" + std::string(*kind)));
    const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
    if (!folder && path->parts.empty())
      return fail(extract_error("压缩包含不可用的路径：" + shown_raw(entry)));
    const std::size_t folders = folder ? path->parts.size() : path->parts.size() - 1;
    QRB_ASSIGN(platform::UniqueFd parent, open_folders(top.get(), extract_dir, path->parts, folders));
    if (folder) continue;
    const fs::path file = extract_dir / path->shown;
    platform::UniqueFd out(::openat(parent.get(), path->parts.back().c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
      if (errno == EEXIST)
        return fail(extract_error("压缩包含重复的条目：" + platform::display_path(path->shown)));
      return fail(os_error(file, errno));
    }
    QRB_TRY(write_data(reader, out.get(), file, bound, written));
    // The archive's permission bits, without set-id bits or group and other write; the owner
    // keeps reading and writing, so the folder can be read and removed.
    const mode_t mode = (static_cast<mode_t>(archive_entry_perm(entry)) & 0755) | 0600;
    if (::fchmod(out.get(), mode) != 0) return fail(os_error(file, errno));
    if (const int err = out.close(); err != 0) return fail(os_error(file, err));
  }
  if (reader.failed()) return fail(reader.error());
  return {};
}

}  // namespace

std::uint64_t unpack_bound(std::uint64_t archive_bytes) {
  if (archive_bytes >= kUnpackCeiling / kUnpackRatio) return kUnpackCeiling;
  return archive_bytes * kUnpackRatio;
}

KernelResult<void> unpack_archive(const fs::path& archive, const fs::path& extract_dir) {
  const platform::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(os_error(archive, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error(archive, errno));
  if (!S_ISREG(st.st_mode)) return fail(os_error(archive, EINVAL));
  const std::uint64_t bound = unpack_bound(static_cast<std::uint64_t>(st.st_size));
  QRB_TRY(check_listing(fd.get(), bound));
  return extract_entries(fd.get(), extract_dir, bound);
}

KernelResult<fs::path> find_program_folder(const fs::path& extract_dir) {
  if (holds_programs(extract_dir)) return extract_dir;
  std::error_code ec;
  fs::directory_iterator it(extract_dir, ec);
  if (ec) return fail(KernelError::io(extract_dir, ec));
  // One level only: the release archives hold the programs at the top or in one folder.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    if (it->symlink_status(kind_ec).type() == fs::file_type::directory && holds_programs(it->path()))
      return it->path();
  }
  return fail(
      extract_error("解压目录下找不到 " + program_names(" + ") + "：" + platform::display_path(extract_dir)));
}

KernelResult<void> check_program_folder(const fs::path& folder) {
  if (holds_programs(folder)) return {};
  return fail(extract_error("解压结果缺少 " + program_names(" / ") + "（目录 " +
                            platform::display_path(folder) + "）"));
}

}  // namespace qrb::kernel
