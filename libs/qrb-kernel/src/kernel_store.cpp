#include "qrb/kernel/kernel_store.hpp"

#include <sys/stat.h>

#include "qrb/config/config_store.hpp"
#include "qrb/kernel/version.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::kernel {

namespace {
bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

std::string kernel_folder_name(std::string_view version) { return "easytier-" + std::string(version); }

fs::path InstalledKernel::core_path() const { return dir / platform::kStoreCoreProgram; }
fs::path InstalledKernel::cli_path() const { return dir / platform::kStoreCliProgram; }

KernelResult<fs::path> KernelStore::kernel_dir(std::string_view version) const {
  std::string name = kernel_folder_name(version);
  if (!config::is_plain_folder_name(name)) return fail(KernelError::invalid_version(std::string(version)));
  return root_ / name;
}

bool is_installed(const KernelStore& store, std::string_view version) {
  auto dir = store.kernel_dir(version);
  return dir && metadata_readable(*dir / kManifestFile);
}

KernelResult<InstalledKernel> load_installed_kernel(const KernelStore& store, std::string_view version) {
  QRB_ASSIGN(fs::path dir, store.kernel_dir(version));
  if (!metadata_readable(dir)) return fail(KernelError::not_installed(std::string(version)));
  QRB_ASSIGN(KernelManifest manifest, read_manifest(dir));
  InstalledKernel kernel{std::move(manifest), dir};
  if (!metadata_readable(kernel.core_path()))
    return fail(KernelError::binary_not_found(platform::display_path(kernel.core_path())));
  return kernel;
}

KernelResult<std::vector<KernelManifest>> list_installed_kernels(const KernelStore& store) {
  std::vector<KernelManifest> out;
  std::error_code ec;
  fs::directory_iterator it(store.root(), ec);
  if (ec == std::errc::no_such_file_or_directory) return out;
  if (ec) return fail(KernelError::io(store.root(), ec));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(KernelError::io(store.root(), ec));
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec)) continue;
    // Entries being built or swapped out start with a dot.
    if (it->path().filename().string().starts_with('.')) continue;
    auto manifest = read_manifest(it->path());
    if (!manifest) continue;
    if (manifest->os != platform::kManifestOs || manifest->arch != platform::kManifestArch) continue;
    out.push_back(std::move(*manifest));
  }
  if (ec) return fail(KernelError::io(store.root(), ec));
  sort_newest_first(out, [](const KernelManifest& m) -> const std::string& { return m.version; });
  return out;
}

}  // namespace qrb::kernel
