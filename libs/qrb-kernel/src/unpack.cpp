#include "qrb/kernel/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qrb/kernel/transfer_runner.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::kernel {

namespace {

namespace fs = std::filesystem;

// A zip names an entry's compression in the format name libarchive gives it; these two are
// the only ones whose memory and work are bounded by the entry itself.
constexpr std::string_view kStored = "(uncompressed)";
constexpr std::string_view kDeflated = "(deflation)";

KernelError extract_error(std::string message) {
  return KernelError::download("extract", std::move(message));
}

KernelError os_error(const fs::path& path, int err) {
  return KernelError::io(path, std::error_code(err, std::generic_category()));
}

KernelError cancelled() { return extract_error(std::string(kCancelledText)); }

bool stopped(const StopCheck& stop) { return stop && stop(); }

bool is_plain_file_at(int dir, std::string_view name) {
  struct stat st {};
  return ::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool holds_programs(int dir) {
  return is_plain_file_at(dir, platform::kArchiveCoreProgram) &&
         is_plain_file_at(dir, platform::kArchiveCliProgram);
}

std::string program_names(std::string_view joiner) {
  return std::string(platform::kArchiveCoreProgram) + std::string(joiner) +
         std::string(platform::kArchiveCliProgram);
}

// One reading of the archive, from its start. Only a zip with its central directory is read:
// the directory gives every entry's sizes, so the listing skips bodies without decompressing them.
class ArchiveReader {
 public:
  explicit ArchiveReader(int fd) : a_(archive_read_new()) {
    archive_read_support_format_zip_seekable(a_);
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
    return extract_error("压缩包无法读取：" + std::string(text ? text : "不是 zip 压缩包"));
  }
  // How the current entry is compressed, when it is neither stored nor deflated.
  std::optional<std::string> refused_method() const {
    const char* name = archive_format_name(a_);
    const std::string_view format = name ? name : "";
    if (format.ends_with(kStored) || format.ends_with(kDeflated)) return std::nullopt;
    return std::string(format);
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

const char* raw_name(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  return raw ? raw : archive_entry_pathname_utf8(entry);
}

std::string shown_raw(archive_entry* entry) {
  const char* raw = raw_name(entry);
  return shown_name(raw ? raw : "");
}

KernelError unusable_path(archive_entry* entry, std::string_view why = {}) {
  return extract_error("压缩包含不可用的路径：" + shown_raw(entry) + std::string(why));
}

// The entry's path below the extract folder; the refusal when it would lead anywhere else.
KernelResult<EntryPath> entry_path(archive_entry* entry) {
  const char* raw = raw_name(entry);
  if (!raw || *raw == '\0' || *raw == '/') return fail(unusable_path(entry));
  EntryPath out;
  std::string_view rest(raw);
  while (!rest.empty()) {
    const auto cut = rest.find('/');
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return fail(unusable_path(entry));
    if (part.size() > NAME_MAX) return fail(unusable_path(entry, "（其中一段名称超过 255 字节）"));
    if (out.parts.size() == kUnpackMaxDepth)
      return fail(unusable_path(entry, "（超过 " + std::to_string(kUnpackMaxDepth) + " 层）"));
    out.parts.emplace_back(part);
  }
  for (const auto& part : out.parts) out.shown += (out.shown.empty() ? "" : "/") + part;
  return out;
}

KernelError too_large(std::uint64_t bound) {
  return extract_error("压缩包解开后超过 " + std::to_string(bound) + " 字节的上限，已中止");
}

// Everything an archive makes on disk, each file and each folder (named or implied by a path),
// counted once; the folders are kept as a tree of names, so the count costs no more memory than
// the names of what it counts.
class MadeCount {
 public:
  // Counts `path` (a folder when `folder`); false once more than the bound would be made.
  bool add(const EntryPath& path, bool folder) {
    std::size_t parent = 0;
    const std::size_t folders = folder ? path.parts.size() : path.parts.size() - 1;
    for (std::size_t i = 0; i < folders; ++i) {
      auto [it, added] = folders_.try_emplace({parent, path.parts[i]}, folders_.size() + 1);
      parent = it->second;
      if (added && ++made_ > kUnpackMaxEntries) return false;
    }
    return folder || ++made_ <= kUnpackMaxEntries;
  }

 private:
  std::map<std::pair<std::size_t, std::string>, std::size_t> folders_;
  std::size_t made_ = 0;
};

KernelError too_many() {
  return extract_error("压缩包的条目超过 " + std::to_string(kUnpackMaxEntries) + " 个，已中止");
}

// The checks of the listing that each entry passes again while it is written: its compression,
// its path and its kind; none reads the entry's data.
KernelResult<EntryPath> checked_entry(const ArchiveReader& reader, archive_entry* entry, MadeCount& made) {
  if (auto method = reader.refused_method())
    return fail(extract_error("压缩包条目 " + shown_raw(entry) + " 的压缩方式不受支持（" + *method +
                              "）：只接受未压缩或 deflate 压缩的 zip"));
  if (archive_entry_is_encrypted(entry))
    return fail(extract_error("压缩包条目 " + shown_raw(entry) + " 已加密"));
  QRB_ASSIGN(EntryPath path, entry_path(entry));
  if (auto kind = refused_kind(entry))
    return fail(extract_error("压缩包只能含普通文件和文件夹，" + shown_name(path.shown) + " 是" +
                              std::string(*kind)));
  const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
  if (!folder && path.parts.empty()) return fail(unusable_path(entry));
  if (!made.add(path, folder)) return fail(too_many());
  return path;
}

// The listing: every entry's kind, path and announced size, before anything is written.
KernelResult<void> check_listing(int fd, std::uint64_t bound, const StopCheck& stop) {
  ArchiveReader reader(fd);
  std::uint64_t announced = 0;
  MadeCount made;
  while (archive_entry* entry = reader.next()) {
    if (stopped(stop)) return fail(cancelled());
    QRB_TRY(checked_entry(reader, entry, made));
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
        return fail(
            extract_error("压缩包含重复的条目：" + shown_name(where.lexically_relative(top_path).string())));
      return fail(os_error(where, errno));
    }
    dir = std::move(next);
  }
  return dir;
}

// Writes the data of the current entry to `fd`, counting it against what the bound leaves.
KernelResult<void> write_data(ArchiveReader& reader, int fd, const fs::path& path, std::uint64_t bound,
                              std::uint64_t& written, const StopCheck& stop) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    if (stopped(stop)) return fail(cancelled());
    const la_ssize_t got = archive_read_data(reader.get(), buf.data(), buf.size());
    if (got < 0) return fail(reader.error());
    if (got == 0) return {};
    const auto n = static_cast<std::uint64_t>(got);
    if (n > bound - written) return fail(too_large(bound));
    for (la_ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(fd, buf.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(os_error(path, errno));
      }
      done += put;
    }
    written += n;
  }
}

KernelResult<void> extract_entries(int fd, int top, const fs::path& extract_dir, std::uint64_t bound,
                                   const StopCheck& stop) {
  ArchiveReader reader(fd);
  std::uint64_t written = 0;
  MadeCount made;
  while (archive_entry* entry = reader.next()) {
    if (stopped(stop)) return fail(cancelled());
    // The listing passed; an archive that reads differently the second time is refused alike.
    QRB_ASSIGN(EntryPath path, checked_entry(reader, entry, made));
    const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
    const std::size_t folders = folder ? path.parts.size() : path.parts.size() - 1;
    QRB_ASSIGN(platform::UniqueFd parent, open_folders(top, extract_dir, path.parts, folders));
    if (folder) continue;
    const fs::path file = extract_dir / path.shown;
    platform::UniqueFd out(::openat(parent.get(), path.parts.back().c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
      if (errno == EEXIST) return fail(extract_error("压缩包含重复的条目：" + shown_name(path.shown)));
      return fail(os_error(file, errno));
    }
    QRB_TRY(write_data(reader, out.get(), file, bound, written, stop));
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

KernelResult<void> unpack_archive(int archive_fd, int extract_fd, const fs::path& extract_shown,
                                  const StopCheck& stop) {
  struct stat st {};
  if (::fstat(archive_fd, &st) != 0) return fail(os_error(extract_shown, errno));
  if (!S_ISREG(st.st_mode)) return fail(os_error(extract_shown, EINVAL));
  const std::uint64_t bound = unpack_bound(static_cast<std::uint64_t>(st.st_size));
  QRB_TRY(check_listing(archive_fd, bound, stop));
  return extract_entries(archive_fd, extract_fd, extract_shown, bound, stop);
}

KernelResult<ProgramFolder> find_program_folder(int extract_fd, const fs::path& extract_shown) {
  auto dup = [](int fd) { return platform::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); };
  if (holds_programs(extract_fd)) return ProgramFolder{dup(extract_fd), extract_shown};
  platform::UniqueFd listing = dup(extract_fd);
  DIR* d = listing ? ::fdopendir(listing.release()) : nullptr;
  if (!d) return fail(os_error(extract_shown, errno));
  std::optional<ProgramFolder> found;
  ::rewinddir(d);
  // One level only: the release archives hold the programs at the top or in one folder.
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    platform::UniqueFd sub(::openat(extract_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub && holds_programs(sub.get())) {
      found = ProgramFolder{std::move(sub), extract_shown / e->d_name};
      break;
    }
  }
  ::closedir(d);
  if (found) return std::move(*found);
  return fail(extract_error("解压目录下找不到 " + program_names(" + ") + "：" +
                            platform::display_path(extract_shown)));
}

KernelResult<void> check_program_folder(const ProgramFolder& folder) {
  if (holds_programs(folder.dir.get())) return {};
  return fail(extract_error("解压结果缺少 " + program_names(" / ") + "（目录 " +
                            platform::display_path(folder.shown) + "）"));
}

}  // namespace qrb::kernel
