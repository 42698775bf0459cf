#include "qrb/kernel/unpack.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "qrb/config/text.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::kernel {

namespace {

KernelError extract_error(std::string message) {
  return KernelError::download("extract", std::move(message));
}

bool is_plain_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

bool holds_programs(const std::filesystem::path& dir) {
  return is_plain_file(dir / platform::kArchiveCoreProgram) &&
         is_plain_file(dir / platform::kArchiveCliProgram);
}

// What an entry is, when it is something a kernel archive must not hold.
std::optional<std::string_view> refused_kind(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return std::nullopt;
  if (S_ISREG(st.st_mode)) return st.st_nlink > 1 ? std::optional<std::string_view>("硬链接") : std::nullopt;
  if (S_ISLNK(st.st_mode)) return "符号链接";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "设备文件";
  if (S_ISFIFO(st.st_mode)) return "命名管道";
  if (S_ISSOCK(st.st_mode)) return "套接字";
  return "特殊文件";
}

std::string program_names(std::string_view joiner) {
  return std::string(platform::kArchiveCoreProgram) + std::string(joiner) +
         std::string(platform::kArchiveCliProgram);
}

}  // namespace

KernelResult<void> unpack_archive(TransferRunner& runner, const std::filesystem::path& archive,
                                  const std::filesystem::path& extract_dir) {
  ToolCommand cmd{"bsdtar", {"-xf", archive.string(), "-C", extract_dir.string()}, {}};
  auto run = runner.run(cmd, kUnpackRunLimit);
  if (!run) return fail(extract_error("bsdtar 启动失败: " + run.error()));
  if (run->exit_code != 0 || run->timed_out)
    return fail(extract_error(tool_failure_text("bsdtar", *run, kUnpackRunLimit,
                                                config::trim_unicode(platform::lossy_utf8(run->err)))));
  return {};
}

KernelResult<void> check_extracted_entries(const std::filesystem::path& extract_dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The iterator does not descend through links to folders; each entry is looked at with lstat.
  fs::recursive_directory_iterator it(extract_dir, ec);
  if (ec) return fail(KernelError::io(extract_dir, ec));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fail(KernelError::io(extract_dir, ec));
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0)
      return fail(KernelError::io(it->path(), std::error_code(errno, std::generic_category())));
    if (auto kind = refused_kind(st))
      return fail(extract_error("压缩包只能含普通文件和文件夹，" +
                                platform::display_path(it->path().lexically_relative(extract_dir)) + " 是" +
                                std::string(*kind)));
  }
  if (ec) return fail(KernelError::io(extract_dir, ec));
  return {};
}

KernelResult<std::filesystem::path> find_program_folder(const std::filesystem::path& extract_dir) {
  if (holds_programs(extract_dir)) return extract_dir;
  std::error_code ec;
  std::filesystem::directory_iterator it(extract_dir, ec);
  if (ec) return fail(KernelError::io(extract_dir, ec));
  // One level only: the release archives hold the programs at the top or in one folder.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    if (it->symlink_status(kind_ec).type() == std::filesystem::file_type::directory &&
        holds_programs(it->path()))
      return it->path();
  }
  return fail(
      extract_error("解压目录下找不到 " + program_names(" + ") + "：" + platform::display_path(extract_dir)));
}

KernelResult<void> check_program_folder(const std::filesystem::path& folder) {
  if (holds_programs(folder)) return {};
  return fail(extract_error("解压结果缺少 " + program_names(" / ") + "（目录 " +
                            platform::display_path(folder) + "）"));
}

}  // namespace qrb::kernel
