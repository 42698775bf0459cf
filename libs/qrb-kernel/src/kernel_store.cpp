/*
 * Finds, opens and lists installed kernels, each in its own folder under the store root. Look-ups
 * go through held folders: the root is opened first, then the entry by its name inside the root,
 * and the manifest and core program are examined through that entry. hold_store and hold_entry
 * turn failures to open into kernel errors, and the installed check and the loader build on them.
 * The listing treats a root that is a link or a plain file as empty, with one warning per path on
 * stderr.
 */
#include "qrb/kernel/kernel_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "qrb/config/config_store.hpp"
#include "qrb/kernel/shown_name.hpp"
#include "qrb/kernel/version.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::kernel {

namespace {

// The set lives as long as the process, so however often the store is opened, a given root is
// reported once. The lock covers both the set and the print.
void report_unusable_root(const fs::path& root) {
  static std::mutex mu;
  static std::set<std::string> seen;
  std::lock_guard lock(mu);
  if (!seen.insert(root.native()).second) return;
  std::fprintf(stderr, "[quorbel] %s 不是真实的文件夹（符号链接或文件），其中不当作有内核\n",
               platform::display_path(root).c_str());
}

// True when the path exists but is a link or not a folder. A missing path is not included, and
// callers handle it separately.
bool not_a_folder(const std::error_code& ec) {
  return ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::not_a_directory;
}

// The home may be reached through a link (the user chose it); the store folder never is.
Result<platform::HeldDir, platform::HeldFailure> open_store(const KernelStore& store, bool create) {
  // A root given as a bare relative name such as "kernels" has no parent path, so the current
  // folder stands in as its home.
  const fs::path home = store.root().has_parent_path() ? store.root().parent_path() : fs::path(".");
  auto held = platform::HeldDir::open(store.root(), home, create ? 0755 : 0);
  if (!held && not_a_folder(held.error().ec)) report_unusable_root(store.root());
  return held;
}

bool is_dir(const platform::HeldDir& dir, std::string_view name) {
  auto st = dir.stat(name);
  return st && S_ISDIR(st->st_mode);
}

}  // namespace

// A missing or unusable root and an entry that cannot be opened all read as not installed. Only a
// version that cannot form a folder name gives a different error. The entry is opened by its last
// path component within the held root, not by the full path.
KernelResult<platform::HeldDir> hold_entry(const KernelStore& store, std::string_view version) {
  QRB_ASSIGN(fs::path dir, store.kernel_dir(version));
  auto root = hold_store(store);
  if (!root) return fail(KernelError::not_installed(std::string(version)));
  auto entry = root->open_dir(dir.filename());
  if (!entry) return fail(KernelError::not_installed(std::string(version)));
  return std::move(*entry);
}

// A link and a plain file in the root's place reach the caller as the same code on the root path,
// whichever of the two the open returned. Other failures keep their own place and code.
KernelResult<platform::HeldDir> hold_store(const KernelStore& store, bool create) {
  auto held = open_store(store, create);
  if (held) return std::move(*held);
  if (not_a_folder(held.error().ec))
    return fail(
        KernelError::io(store.root(), std::make_error_code(std::errc::too_many_symbolic_link_levels)));
  return fail(KernelError::io(held.error().where, held.error().ec));
}

bool store_root_usable(const KernelStore& store) {
  auto held = open_store(store, false);
  // Missing: nothing installed yet.
  return held || held.error().ec == std::errc::no_such_file_or_directory;
}

// Only the folder's existence is wanted, so the handle is dropped at once.
KernelResult<void> ensure_store_root(const KernelStore& store) {
  QRB_TRY(hold_store(store, true));
  return {};
}

std::string kernel_folder_name(std::string_view version) { return "easytier-" + std::string(version); }

fs::path InstalledKernel::core_path() const { return dir / platform::kStoreCoreProgram; }
fs::path InstalledKernel::cli_path() const { return dir / platform::kStoreCliProgram; }

// Checks the complete folder name before joining it to the root, so a version that would not give
// a plain name never becomes a path. The disk is not touched: success says nothing about whether
// the kernel is installed.
KernelResult<fs::path> KernelStore::kernel_dir(std::string_view version) const {
  std::string name = kernel_folder_name(version);
  if (!config::is_plain_folder_name(name)) return fail(KernelError::invalid_version(shown_name(version)));
  return root_ / name;
}

// Only the presence of the manifest counts. Its text and the programs are not looked at, so
// load_installed_kernel can still fail for a version accepted here.
bool is_installed(const KernelStore& store, std::string_view version) {
  auto entry = hold_entry(store, version);
  return entry && entry->contains(kManifestFile);
}

KernelResult<InstalledKernel> load_installed_kernel(const KernelStore& store, std::string_view version) {
  QRB_ASSIGN(fs::path dir, store.kernel_dir(version));
  QRB_ASSIGN(platform::HeldDir entry, hold_entry(store, version));
  QRB_ASSIGN(KernelManifest manifest, read_manifest(entry));
  InstalledKernel kernel{std::move(manifest), dir};
  // An install writes the programs as files; a link in their place is not run.
  auto core = entry.stat(platform::kStoreCoreProgram);
  if (!core || !S_ISREG(core->st_mode))
    return fail(KernelError::binary_not_found(platform::display_path(kernel.core_path())));
  return kernel;
}

// One bad entry does not spoil the list: a folder that will not open, a manifest that will not
// read or one for another system or architecture is skipped without a message. Only a failure to
// open or list the root itself is an error.
KernelResult<std::vector<KernelManifest>> list_installed_kernels(const KernelStore& store) {
  std::vector<KernelManifest> out;
  auto root = open_store(store, false);
  if (!root) {
    // Missing, or a link or a file (reported once): no kernels.
    const std::error_code ec = root.error().ec;
    if (ec == std::errc::no_such_file_or_directory || not_a_folder(ec)) return out;
    return fail(KernelError::io(root.error().where, ec));
  }
  auto names = root->list();
  if (!names) return fail(KernelError::io(store.root(), names.error()));
  for (const auto& e : *names) {
    // Entries being built or swapped out start with a dot.
    if (e.name.starts_with('.') || !is_dir(*root, e.name)) continue;
    auto entry = root->open_dir(e.name);
    if (!entry) continue;
    auto manifest = read_manifest(*entry);
    if (!manifest) continue;
    if (manifest->os != platform::kManifestOs || manifest->arch != platform::kManifestArch) continue;
    out.push_back(std::move(*manifest));
  }
  sort_newest_first(out, [](const KernelManifest& m) -> const std::string& { return m.version; });
  return out;
}

}  // namespace qrb::kernel
