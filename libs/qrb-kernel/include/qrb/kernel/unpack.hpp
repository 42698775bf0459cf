#pragma once
// Unpacking a release archive (a zip whose entries are stored or deflated) and finding the
// kernel's two programs in it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "qrb/kernel/kernel_error.hpp"
#include "qrb/kernel/shown_name.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::kernel {

// What an archive may unpack to: a fixed multiple of its own size, and never more than the
// ceiling (a release unpacks to well under 100 MiB; the temporary folder is often a small memory
// file system).
inline constexpr std::uint64_t kUnpackRatio = 16;
inline constexpr std::uint64_t kUnpackCeiling = 256u << 20;
// The most files and folders (those it names and those its paths imply) an archive may make.
inline constexpr std::size_t kUnpackMaxEntries = 4096;
// Deeper paths are refused: the removal of the download folder has a depth bound of its own.
inline constexpr std::size_t kUnpackMaxDepth = 32;
std::uint64_t unpack_bound(std::uint64_t archive_bytes);

// Answers true once the unpacking should stop (the program is going away).
using StopCheck = std::function<bool()>;

// Unpacks the archive open at `archive_fd` into the empty folder `extract_fd` (`extract_shown`
// names it in messages). Only a zip is read, and only entries stored or deflated: any other
// format, compression method or an encrypted entry is refused before the entry's data is read.
// The archive is read twice: first its listing, which refuses it whole before anything is written
// when an entry is anything but a folder or a regular file (a symbolic or hard link, a device, a
// fifo, a socket: named by its path inside the archive), when a path leaves the folder or is
// deeper than kUnpackMaxDepth, when it would make more than kUnpackMaxEntries files and folders,
// or when the sizes it announces pass unpack_bound; then the entries are written through
// descriptors from `extract_fd` down, never following or creating a link, and the writing stops
// once the bytes written would pass the bound. `stop` is asked between blocks; once it answers
// true the unpacking ends with kCancelledText. Failures are Download errors at "extract" (`Io`
// for a failing write).
KernelResult<void> unpack_archive(int archive_fd, int extract_fd, const std::filesystem::path& extract_shown,
                                  const StopCheck& stop = {});

// A folder of the unpacked archive, held open.
struct ProgramFolder {
  platform::UniqueFd dir;
  std::filesystem::path shown;
};

// The extract folder itself, else the first folder directly inside it, that holds both
// easytier-core and easytier-cli as files (links are not followed).
KernelResult<ProgramFolder> find_program_folder(int extract_fd, const std::filesystem::path& extract_shown);

// Both programs are still files in `folder` (checked right before the install).
KernelResult<void> check_program_folder(const ProgramFolder& folder);

}  // namespace qrb::kernel
