#include "qrb/kernel/unpack.hpp"

#include "qrb/config/text.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::kernel {

namespace {

KernelError extract_error(std::string message) {
  return KernelError::download("extract", std::move(message));
}

bool holds_programs(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / platform::kArchiveCoreProgram, ec) &&
         std::filesystem::is_regular_file(dir / platform::kArchiveCliProgram, ec);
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

KernelResult<std::filesystem::path> find_program_folder(const std::filesystem::path& extract_dir) {
  if (holds_programs(extract_dir)) return extract_dir;
  std::error_code ec;
  std::filesystem::directory_iterator it(extract_dir, ec);
  if (ec) return fail(KernelError::io(extract_dir, ec));
  // One level only: the release archives hold the programs at the top or in one folder.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    if (it->is_directory(kind_ec) && holds_programs(it->path())) return it->path();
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
