#pragma once
// Unpacking a release archive with bsdtar and finding the kernel's two programs in it.
#include <chrono>
#include <filesystem>

#include "qrb/kernel/kernel_error.hpp"
#include "qrb/kernel/transfer_runner.hpp"

namespace qrb::kernel {

inline constexpr std::chrono::milliseconds kUnpackRunLimit{300'000};

// bsdtar -xf <archive> -C <extract_dir>; failures are Download errors at "extract".
KernelResult<void> unpack_archive(TransferRunner& runner, const std::filesystem::path& archive,
                                  const std::filesystem::path& extract_dir);

// Every entry under `extract_dir`, looked at without following links, is a folder or a regular
// file with no second name; the first that is not (a symbolic or hard link, a device, a fifo, a
// socket) refuses the archive, named by its path inside the archive.
KernelResult<void> check_extracted_entries(const std::filesystem::path& extract_dir);

// The extract folder itself, else the first folder directly inside it, that holds both
// easytier-core and easytier-cli as files (links are not followed).
KernelResult<std::filesystem::path> find_program_folder(const std::filesystem::path& extract_dir);

// Both programs are still files in `folder` (checked right before the install).
KernelResult<void> check_program_folder(const std::filesystem::path& folder);

}  // namespace qrb::kernel
