#pragma once
// The kernel store: one folder per installed version under `<home>/kernels`. It keeps nothing
// in memory; each operation asks the file system afresh. A store folder or a version folder that
// is a link may point anywhere outside the home: it holds no kernel of ours.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/kernel/kernel_error.hpp"
#include "qrb/kernel/manifest.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::kernel {

// "easytier-" followed by the (normalised) version.
std::string kernel_folder_name(std::string_view version);

class KernelStore {
 public:
  explicit KernelStore(fs::path root) : root_(std::move(root)) {}
  const fs::path& root() const { return root_; }
  // The entry folder of a version; the file system is not consulted. A version whose folder
  // name is not a plain one (a separator, "..") is refused, so no path leaves the store.
  KernelResult<fs::path> kernel_dir(std::string_view version) const;

 private:
  fs::path root_;
};

struct InstalledKernel {
  KernelManifest manifest;
  fs::path dir;

  fs::path core_path() const;
  fs::path cli_path() const;
};

// Whether the store folder can hold kernels: missing (nothing installed yet) or a real folder.
// A link or a file in its place holds none, and is reported on standard error once per run.
bool store_root_usable(const KernelStore& store);
// The store folder as a real folder, created when missing; `Io` (ELOOP) when it is a link.
KernelResult<void> ensure_store_root(const KernelStore& store);
// The store folder held open, reached from the home down without following a link (the home
// itself may be one); made when missing with `create`, else ENOENT. Every step in the store works
// relative to it.
KernelResult<platform::HeldDir> hold_store(const KernelStore& store, bool create = false);
// The entry folder of `version` held open, never through a link in its place or the store's;
// NotInstalled when there is none.
KernelResult<platform::HeldDir> hold_entry(const KernelStore& store, std::string_view version);

// True when the entry's manifest.json exists, whatever it holds, in a real version folder of a
// usable store. Callers normalise first.
bool is_installed(const KernelStore& store, std::string_view version);

KernelResult<InstalledKernel> load_installed_kernel(const KernelStore& store, std::string_view version);

// Every readable entry for this platform, newest first; unreadable entries and links are skipped.
KernelResult<std::vector<KernelManifest>> list_installed_kernels(const KernelStore& store);

}  // namespace qrb::kernel
