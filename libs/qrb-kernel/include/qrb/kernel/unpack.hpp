#pragma once
// Unpacking a release archive (zip, or tar with or without compression) and finding the
// kernel's two programs in it.
#include <cstdint>
#include <filesystem>

#include "qrb/kernel/kernel_error.hpp"

namespace qrb::kernel {

// What an archive may unpack to: a fixed multiple of its own size, and never more than the
// ceiling (a release unpacks to well under 100 MiB; the temporary folder is often a small memory
// file system).
inline constexpr std::uint64_t kUnpackRatio = 16;
inline constexpr std::uint64_t kUnpackCeiling = 256u << 20;
inline constexpr std::size_t kUnpackMaxEntries = 4096;
std::uint64_t unpack_bound(std::uint64_t archive_bytes);

// Unpacks `archive` into the empty folder `extract_dir`. The archive is read twice: first its
// listing, which refuses it whole before anything is written when an entry is anything but a
// folder or a regular file (a symbolic or hard link, a device, a fifo, a socket: named by its
// path inside the archive), when a path leaves the folder, or when the sizes it announces pass
// unpack_bound; then the entries are written through descriptors from `extract_dir` down, never
// following or creating a link, and the writing stops once the bytes written would pass the
// bound. Failures are Download errors at "extract" (`Io` for a failing write).
KernelResult<void> unpack_archive(const std::filesystem::path& archive,
                                  const std::filesystem::path& extract_dir);

// The extract folder itself, else the first folder directly inside it, that holds both
// easytier-core and easytier-cli as files (links are not followed).
KernelResult<std::filesystem::path> find_program_folder(const std::filesystem::path& extract_dir);

// Both programs are still files in `folder` (checked right before the install).
KernelResult<void> check_program_folder(const std::filesystem::path& folder);

}  // namespace qrb::kernel
