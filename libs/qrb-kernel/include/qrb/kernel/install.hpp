#pragma once
// Putting kernels into the store, checking them against their digests and taking them out.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/kernel/kernel_store.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::kernel {

// One entry point for imports, the shipped kernel and downloads: copies the two programs (exec
// bits set) and the companion libraries beside the core source, records their digests and
// writes the manifest, all in a staging folder beside the store's entries that is then renamed
// into place, so the version appears whole or not at all (a crash leaves at most the staging
// folder, for the start-up sweep). Something already in the version's place, a link included,
// refuses the install; a linked store folder refuses it as `Io`. The sources of a download are
// taken only as regular files, never through a link; an import's may be links.
KernelResult<InstalledKernel> install_kernel(const KernelStore& store, std::string_view version,
                                             KernelOrigin origin, KernelChannel channel,
                                             const fs::path& core_source, const fs::path& cli_source);
// The same, except that an installed entry of the version is replaced: the new one is built in a
// staging folder beside it and swapped in whole, so a failure leaves the installed kernel as it
// was. The kernel that ships with the program is never replaced.
KernelResult<InstalledKernel> install_or_replace_kernel(const KernelStore& store, std::string_view version,
                                                        KernelOrigin origin, KernelChannel channel,
                                                        const fs::path& core_source,
                                                        const fs::path& cli_source);

// A program to copy in: the folder it lies in, held open (borrowed), and its name there.
struct SourceFile {
  int dir = -1;
  std::string name;
  fs::path shown;
};
// The same for sources already held open (an unpacked download); companions are taken from the
// core's folder.
KernelResult<InstalledKernel> install_or_replace_kernel(const KernelStore& store, std::string_view version,
                                                        KernelOrigin origin, KernelChannel channel,
                                                        const SourceFile& core, const SourceFile& cli);
// Refuses when the entry of `version` is the shipped kernel; a missing or unreadable entry passes.
KernelResult<void> refuse_replacing_bundled(const KernelStore& store, std::string_view version);
KernelResult<InstalledKernel> install_imported_kernel(const KernelStore& store, std::string_view version,
                                                      KernelChannel channel, const fs::path& core_source,
                                                      const fs::path& cli_source);
KernelResult<InstalledKernel> install_bundled_kernel(const KernelStore& store, std::string_view version,
                                                     const fs::path& core_source, const fs::path& cli_source);

// SHA-256 as 64 lower-case hex digits, of a file by its path (sources outside the home), of the
// file open at `fd` (from its start), or of `name` in a held folder.
KernelResult<std::string> file_sha256(const fs::path& path);
KernelResult<std::string> fd_sha256(int fd, const fs::path& shown);
KernelResult<std::string> file_sha256(const platform::HeldDir& dir, std::string_view name);
// Equal after trimming, ignoring ASCII case.
bool digest_eq(std::string_view a, std::string_view b);

struct KernelDigestCheck {
  std::string version;
  std::string expected_core;
  std::string actual_core;
  std::string expected_cli;
  std::string actual_cli;
  bool core_ok = false;
  bool cli_ok = false;
};

KernelResult<KernelDigestCheck> verify_installed_kernel(const KernelStore& store, std::string_view version);
// The installed kernel when both programs still match their digests, else Corrupted.
KernelResult<InstalledKernel> ensure_kernel_intact(const KernelStore& store, std::string_view version);

// Deletes an entry; the kernel that ships with the program is refused. An entry without a
// readable manifest goes too, and a link in the entry's place goes itself, never its target.
KernelResult<void> remove_kernel(const KernelStore& store, std::string_view version);

// The folder `kernel` beside the running program when it holds both programs as files.
std::optional<fs::path> find_bundled_kernel();
std::optional<fs::path> find_bundled_kernel_beside(const fs::path& program_file);

}  // namespace qrb::kernel
