#pragma once
// The diagnostics package: what a user sends to support, packed into one zip archive in the
// home folder's `diagnostics` folder. It carries no secret: the records written into it hold
// none, and every log line it copies has its secrets masked.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/config/fields.hpp"
#include "qrb/instance/log_masking.hpp"
#include "qrb/ipc/backend_state.hpp"
#include "qrb/kernel/transfer_runner.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::ipc {

struct ExportResult {
  std::string path;         // the archive
  std::uint64_t files = 0;  // files written into the package, the read-me included
  std::uint64_t bytes = 0;  // the archive's size; 0 when it cannot be read
};

inline constexpr std::string_view kDiagnosticsReadme =
    "Quorbel 诊断包\n"
    "\n"
    "包含：应用与系统信息、全局设置、实例配置与状态、内核列表、网络/服务器/服务/ACL/成员档案、\n"
    "最近 300 条事件，以及每个实例最近 300 行日志。\n"
    "\n"
    "不包含：网络密钥、密钥文件与加密保存的密文、任何凭据。\n"
    "发给支持人员前可以先打开各 JSON 检查是否含敏感备注。\n";

// The home folder's `diagnostics` folder as text; not created here.
std::string diagnostics_dir(SharedBackend& backend);

Result<ExportResult, config::ApiError> export_diagnostics(SharedBackend& backend);

// Writes one file of the package in the held package folder (a name may hold a subfolder) and
// counts it.
Result<void, config::ApiError> write_package_file(const platform::HeldDir& folder, std::uint64_t& files,
                                                  std::string_view name, std::string_view content);

// Packs the folder `name` of the held folder `dir` into its `archive_name` with bsdtar (the format
// follows the archive's extension); bsdtar reaches both through the held descriptor.
Result<void, std::string> tar_folder(kernel::TransferRunner& runner, const platform::HeldDir& dir,
                                     std::string_view name, std::string_view archive_name);

// The masking every kernel log line leaving the backend goes through.
using instance::mask_secrets;

// The newest "app-*.log" of the application's log folder by last-write time.
std::optional<std::filesystem::path> newest_app_log(const std::filesystem::path& logs_dir);

}  // namespace qrb::ipc

QRB_FIELDS(qrb::ipc::ExportResult, field("path", &qrb::ipc::ExportResult::path),
           field("files", &qrb::ipc::ExportResult::files), field("bytes", &qrb::ipc::ExportResult::bytes));
