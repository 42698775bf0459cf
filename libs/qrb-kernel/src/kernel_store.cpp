#include "qrb/kernel/kernel_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "qrb/config/config_store.hpp"
#include "qrb/kernel/version.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::kernel {

namespace {

// Looked at in its own place: a link there is not followed.
bool lexists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_real_dir(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_real_file(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void report_unusable_root(const fs::path& root) {
  static std::mutex mu;
  static std::set<std::string> seen;
  std::lock_guard lock(mu);
  if (!seen.insert(root.native()).second) return;
  std::fprintf(stderr, "[quorbel] %s 不是真实的文件夹（符号链接或文件），其中不当作有内核\n",
               platform::display_path(root).c_str());
}

// A version folder of the store that may hold a kernel: a real folder in a usable store.
bool entry_usable(const KernelStore& store, const fs::path& dir) {
  return store_root_usable(store) && is_real_dir(dir);
}

}  // namespace

bool store_root_usable(const KernelStore& store) {
  struct stat st {};
  if (::lstat(store.root().c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return true;
  report_unusable_root(store.root());
  return false;
}

KernelResult<void> ensure_store_root(const KernelStore& store) {
  std::error_code ec;
  if (!lexists(store.root())) {
    // The home above it may be reached through a link; the store folder itself is made here.
    if (store.root().has_parent_path()) fs::create_directories(store.root().parent_path(), ec);
    if (ec) return fail(KernelError::io(store.root().parent_path(), ec));
    if (::mkdir(store.root().c_str(), 0755) != 0 && errno != EEXIST)
      return fail(KernelError::io(store.root(), std::error_code(errno, std::generic_category())));
  }
  if (!store_root_usable(store))
    return fail(
        KernelError::io(store.root(), std::make_error_code(std::errc::too_many_symbolic_link_levels)));
  return {};
}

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
  return dir && entry_usable(store, *dir) && lexists(*dir / kManifestFile);
}

KernelResult<InstalledKernel> load_installed_kernel(const KernelStore& store, std::string_view version) {
  QRB_ASSIGN(fs::path dir, store.kernel_dir(version));
  if (!entry_usable(store, dir)) return fail(KernelError::not_installed(std::string(version)));
  QRB_ASSIGN(KernelManifest manifest, read_manifest(dir));
  InstalledKernel kernel{std::move(manifest), dir};
  // An install writes the programs as files; a link in their place is not run.
  if (!is_real_file(kernel.core_path()))
    return fail(KernelError::binary_not_found(platform::display_path(kernel.core_path())));
  return kernel;
}

KernelResult<std::vector<KernelManifest>> list_installed_kernels(const KernelStore& store) {
  std::vector<KernelManifest> out;
  if (!store_root_usable(store)) return out;
  std::error_code ec;
  fs::directory_iterator it(store.root(), ec);
  if (ec == std::errc::no_such_file_or_directory) return out;
  if (ec) return fail(KernelError::io(store.root(), ec));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(KernelError::io(store.root(), ec));
    std::error_code kind_ec;
    if (it->symlink_status(kind_ec).type() != fs::file_type::directory) continue;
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
