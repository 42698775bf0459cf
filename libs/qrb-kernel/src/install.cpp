#include "qrb/kernel/install.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "qrb/config/config_store.hpp"
#include "qrb/kernel/store_leftovers.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/hex.hpp"
#include "qrb/platform/own_program.hpp"
#include "qrb/platform/random.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::kernel {

namespace {

using platform::HeldDir;

constexpr std::string_view kAlreadyInstalled = "kernel version already installed; remove it first";
constexpr std::string_view kBundledRefused = "bundled kernel cannot be uninstalled; it ships with the app";
constexpr std::string_view kBundledNotReplaced = "bundled kernel cannot be replaced; it ships with the app";
constexpr mode_t kProgramMode = 0755;
// More files than any kernel folder holds; a folder of more is looked through no further.
constexpr std::size_t kMaxCompanionScan = 4096;

// The files of a downloaded archive are the release origin's: no link among them is followed. A
// path the user gave for an import may be a link to their own program, and that file is theirs.
bool follows_links(KernelOrigin origin) { return origin != KernelOrigin::Downloaded; }

bool is_companion_extension(std::string ext) {
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return ext == "dll" || ext == "sys" || ext == "dylib" || ext == "so";
}

KernelError errno_error(const fs::path& path, int err) {
  return KernelError::io(path, std::error_code(err, std::generic_category()));
}

KernelError held_error(const platform::HeldFailure& f) { return KernelError::io(f.where, f.ec); }

// The source file opened for reading, when it is a regular file (never a pipe that would hold
// the reader); through a link only with `follow_links`.
platform::UniqueFd open_source(const SourceFile& source, bool follow_links, int& err) {
  platform::UniqueFd in(::openat(source.dir, source.name.c_str(),
                                 O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW)));
  struct stat st {};
  if (!in || ::fstat(in.get(), &st) != 0) {
    err = errno;
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
    return {};
  }
  return in;
}

// Copies the regular file `from` into the new file `to` of `entry` with `mode` (or, when `mode`
// is 0, the source's permission bits without set-id bits and group or other write), synced.
KernelResult<void> copy_source_file(const SourceFile& from, const HeldDir& entry, const std::string& to,
                                    bool follow_links, mode_t mode) {
  int err = 0;
  const platform::UniqueFd in = open_source(from, follow_links, err);
  if (!in) {
    if (err == EINVAL || err == ELOOP)
      return fail(KernelError::binary_not_found(platform::display_path(from.shown)));
    return fail(errno_error(from.shown, err));
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(errno_error(from.shown, errno));
  auto out = entry.open_file(to, platform::FileAccess::CreateNew, 0600);
  if (!out) return fail(held_error(out.error()));
  const fs::path shown = entry.path_of(to);
  char buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.get(), buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(from.shown, errno));
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out->get(), buf + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(errno_error(shown, errno));
      }
      done += put;
    }
  }
  if (::fchmod(out->get(), mode != 0 ? mode : st.st_mode & 0755) != 0) return fail(errno_error(shown, errno));
  // Whole on disk before the entry is renamed into place, so a power loss cannot leave an
  // installed version with empty programs.
  if (::fsync(out->get()) != 0) return fail(errno_error(shown, errno));
  if (const int e = out->close(); e != 0) return fail(errno_error(shown, e));
  return {};
}

// Copies the dll/sys/dylib/so files beside the core into `entry`; their names, sorted. Without
// `follow_links`, a link among them is passed over and none is read through.
KernelResult<std::vector<std::string>> copy_companions(const SourceFile& core, const HeldDir& entry,
                                                       bool follow_links) {
  std::vector<std::string> found;
  platform::UniqueFd listing(::openat(core.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* d = listing ? ::fdopendir(listing.release()) : nullptr;
  if (!d) return found;  // an unreadable folder simply has no companions
  for (std::size_t seen = 0; seen < kMaxCompanionScan; ++seen) {
    const dirent* e = ::readdir(d);
    if (!e) break;
    std::string name = e->d_name;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || !platform::is_utf8(name)) continue;
    if (!is_companion_extension(name.substr(dot + 1))) continue;
    found.push_back(std::move(name));
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const std::string& name : found) {
    const SourceFile source{core.dir, name, core.shown.parent_path() / name};
    int err = 0;
    if (!open_source(source, follow_links, err)) continue;
    QRB_TRY(copy_source_file(source, entry, name, follow_links, 0));
    names.push_back(name);
  }
  return names;
}

// Everything after the folder exists; the caller removes the folder when this fails.
KernelResult<KernelManifest> fill_entry(const HeldDir& entry, std::string_view version, KernelOrigin origin,
                                        KernelChannel channel, const SourceFile& core,
                                        const SourceFile& cli) {
  const bool follow = follows_links(origin);
  const std::string core_name(platform::kStoreCoreProgram), cli_name(platform::kStoreCliProgram);
  QRB_TRY(copy_source_file(core, entry, core_name, follow, kProgramMode));
  QRB_TRY(copy_source_file(cli, entry, cli_name, follow, kProgramMode));
  QRB_ASSIGN(std::vector<std::string> companions, copy_companions(core, entry, follow));
  QRB_ASSIGN(std::string core_digest, file_sha256(entry, core_name));
  QRB_ASSIGN(std::string cli_digest, file_sha256(entry, cli_name));
  KernelManifest manifest =
      new_manifest(std::string(version), channel, origin,
                   FileDigests{std::move(core_digest), std::move(cli_digest)}, config::utc_timestamp());
  manifest.source = std::string(config::wire_name(origin)) + ":" + platform::display_path(core.shown);
  manifest.companions = std::move(companions);
  if (origin == KernelOrigin::Local) manifest.limits.emplace_back(kLimitLocalImport);
  manifest.limits.emplace_back(kLimitNoUpstreamChecksum);
  QRB_TRY(write_manifest(manifest, entry));
  // The folder's names too, before the rename makes the entry the installed one.
  if (auto ec = entry.sync()) return fail(KernelError::io(entry.path(), ec));
  return manifest;
}

// A name of our own beside the entry `name`, hidden from listings by its leading dot and named
// so that the start-up sweep knows it as ours (store_leftovers.hpp).
std::string staging_name(std::string_view name, std::string_view what) {
  std::uint8_t salt[8];
  platform::random_bytes(salt);
  return staging_folder_name(name, what, platform::to_hex(std::span<const std::uint8_t>(salt)));
}

KernelResult<std::string> make_staging_folder(const HeldDir& root, std::string_view name) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string staging = staging_name(name, "new");
    const std::error_code ec = root.make_dir(staging, 0755);
    if (!ec) return staging;
    if (ec != std::errc::file_exists) return fail(KernelError::io(root.path_of(staging), ec));
  }
  return fail(KernelError::io(root.path(), std::make_error_code(std::errc::file_exists)));
}

// Puts the finished entry `staging` in the place of `name`. Where the file system has no atomic
// exchange, the old entry is moved aside first; when the new one cannot follow and the old one
// cannot go back, the old one is kept where it was moved (the start-up sweep puts it back).
KernelResult<void> swap_into_place(const HeldDir& root, const std::string& staging, const std::string& name) {
  const fs::path dir = root.path_of(name);
  std::error_code ec = root.rename(staging, root, name, platform::RenameMode::Exchange);
  if (!ec) return {};
  if (ec != std::errc::invalid_argument) return fail(KernelError::io(dir, ec));
  const std::string old = staging_name(name, "old");
  if (auto moved = root.rename(name, root, old, platform::RenameMode::NoReplace))
    return fail(KernelError::io(dir, moved));
  if (auto placed = root.rename(staging, root, name, platform::RenameMode::NoReplace)) {
    if (auto back = root.rename(old, root, name, platform::RenameMode::NoReplace))
      std::fprintf(stderr, "[quorbel] 无法把内核目录 %s 放回 %s（%s），下次启动时再放回\n",
                   platform::display_path(root.path_of(old)).c_str(), platform::display_path(dir).c_str(),
                   platform::error_text(back).c_str());
    return fail(KernelError::io(dir, placed));
  }
  // The new entry is in place; the old one is ours to remove.
  (void)root.remove_tree(old);
  return {};
}

// Puts the finished entry `staging` at `name`, where nothing is: never over an entry that
// appeared meanwhile, so a racing install is refused instead of mixed with this one.
KernelResult<void> move_into_place(const HeldDir& root, const std::string& staging, const std::string& name) {
  const std::error_code ec = root.rename(staging, root, name, platform::RenameMode::NoReplace);
  if (!ec) return {};
  if (ec == std::errc::file_exists || ec == std::errc::directory_not_empty)
    return fail(KernelError::manifest(root.path_of(name), std::string(kAlreadyInstalled)));
  return fail(KernelError::io(root.path_of(name), ec));
}

KernelResult<void> check_sources(KernelOrigin origin, const SourceFile& core, const SourceFile& cli) {
  for (const SourceFile* source : {&core, &cli}) {
    int err = 0;
    if (!open_source(*source, follows_links(origin), err))
      return fail(KernelError::binary_not_found(platform::display_path(source->shown)));
  }
  return {};
}

// Builds the whole entry in a staging folder beside `name` and hands it to `place`; a crash at
// any moment leaves the store as it was or with the whole new entry (and perhaps a staging
// folder, which the start-up sweep removes).
template <class Place>
KernelResult<InstalledKernel> staged_install(const HeldDir& root, const fs::path& dir,
                                             std::string_view version, KernelOrigin origin,
                                             KernelChannel channel, const SourceFile& core,
                                             const SourceFile& cli, Place place) {
  QRB_ASSIGN(std::string staging, make_staging_folder(root, dir.filename().string()));
  KernelResult<InstalledKernel> kernel = [&]() -> KernelResult<InstalledKernel> {
    auto entry = root.open_dir(staging);
    if (!entry) return fail(held_error(entry.error()));
    QRB_ASSIGN(KernelManifest manifest, fill_entry(*entry, version, origin, channel, core, cli));
    QRB_TRY(place(staging));
    // The rename itself survives a power loss only once the store folder is synced.
    if (auto ec = root.sync()) return fail(KernelError::io(root.path(), ec));
    return InstalledKernel{std::move(manifest), dir};
  }();
  (void)root.remove_tree(staging);
  return kernel;
}

bool is_bundled_entry(const HeldDir& root, const std::string& name) {
  auto st = root.stat(name);
  // A link in the entry's place is no kernel of ours, whatever its target's manifest says.
  if (!st || !S_ISDIR(st->st_mode)) return false;
  auto entry = root.open_dir(name);
  if (!entry) return false;
  auto manifest = read_manifest(*entry);
  return manifest && manifest->origin == KernelOrigin::Bundled;
}

// A source the user named by its path: its folder is opened as the user reaches it.
struct OpenedSource {
  platform::UniqueFd dir;
  SourceFile file;
};

OpenedSource open_source_path(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  OpenedSource out{platform::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), {}};
  out.file = SourceFile{out.dir.get(), path.filename().string(), path};
  return out;
}

KernelResult<InstalledKernel> install_from(const KernelStore& store, std::string_view version,
                                           KernelOrigin origin, KernelChannel channel, const SourceFile& core,
                                           const SourceFile& cli, bool replace) {
  QRB_TRY(check_sources(origin, core, cli));
  QRB_ASSIGN(fs::path dir, store.kernel_dir(version));
  QRB_ASSIGN(HeldDir root, hold_store(store, true));
  const std::string name = dir.filename().string();
  if (root.contains(name)) {
    if (!replace) return fail(KernelError::manifest(dir, std::string(kAlreadyInstalled)));
    if (is_bundled_entry(root, name))
      return fail(KernelError::manifest(dir, std::string(kBundledNotReplaced)));
    return staged_install(root, dir, version, origin, channel, core, cli,
                          [&](const std::string& staging) { return swap_into_place(root, staging, name); });
  }
  return staged_install(root, dir, version, origin, channel, core, cli,
                        [&](const std::string& staging) { return move_into_place(root, staging, name); });
}

}  // namespace

KernelResult<void> refuse_replacing_bundled(const KernelStore& store, std::string_view version) {
  QRB_ASSIGN(fs::path dir, store.kernel_dir(version));
  auto root = hold_store(store);
  if (root && is_bundled_entry(*root, dir.filename().string()))
    return fail(KernelError::manifest(dir, std::string(kBundledNotReplaced)));
  return {};
}

KernelResult<InstalledKernel> install_or_replace_kernel(const KernelStore& store, std::string_view version,
                                                        KernelOrigin origin, KernelChannel channel,
                                                        const SourceFile& core, const SourceFile& cli) {
  return install_from(store, version, origin, channel, core, cli, true);
}

KernelResult<InstalledKernel> install_or_replace_kernel(const KernelStore& store, std::string_view version,
                                                        KernelOrigin origin, KernelChannel channel,
                                                        const fs::path& core_source,
                                                        const fs::path& cli_source) {
  const OpenedSource core = open_source_path(core_source), cli = open_source_path(cli_source);
  return install_from(store, version, origin, channel, core.file, cli.file, true);
}

KernelResult<InstalledKernel> install_kernel(const KernelStore& store, std::string_view version,
                                             KernelOrigin origin, KernelChannel channel,
                                             const fs::path& core_source, const fs::path& cli_source) {
  const OpenedSource core = open_source_path(core_source), cli = open_source_path(cli_source);
  return install_from(store, version, origin, channel, core.file, cli.file, false);
}

KernelResult<InstalledKernel> install_imported_kernel(const KernelStore& store, std::string_view version,
                                                      KernelChannel channel, const fs::path& core_source,
                                                      const fs::path& cli_source) {
  return install_kernel(store, version, KernelOrigin::Local, channel, core_source, cli_source);
}

KernelResult<InstalledKernel> install_bundled_kernel(const KernelStore& store, std::string_view version,
                                                     const fs::path& core_source,
                                                     const fs::path& cli_source) {
  return install_kernel(store, version, KernelOrigin::Bundled, KernelChannel::Stable, core_source,
                        cli_source);
}

KernelResult<KernelDigestCheck> verify_installed_kernel(const KernelStore& store, std::string_view version) {
  QRB_ASSIGN(InstalledKernel kernel, load_installed_kernel(store, version));
  KernelDigestCheck check;
  check.version = std::string(version);
  check.expected_core = kernel.manifest.sha256.core;
  check.expected_cli = kernel.manifest.sha256.cli;
  QRB_ASSIGN(HeldDir entry, hold_entry(store, version));
  QRB_ASSIGN(check.actual_core, file_sha256(entry, platform::kStoreCoreProgram));
  QRB_ASSIGN(check.actual_cli, file_sha256(entry, platform::kStoreCliProgram));
  check.core_ok = digest_eq(check.expected_core, check.actual_core);
  check.cli_ok = digest_eq(check.expected_cli, check.actual_cli);
  return check;
}

KernelResult<InstalledKernel> ensure_kernel_intact(const KernelStore& store, std::string_view version) {
  QRB_ASSIGN(InstalledKernel kernel, load_installed_kernel(store, version));
  QRB_ASSIGN(KernelDigestCheck check, verify_installed_kernel(store, version));
  if (check.core_ok && check.cli_ok) return kernel;
  return fail(KernelError::corrupted(std::string(version), check.core_ok ? "cli" : "core"));
}

KernelResult<void> remove_kernel(const KernelStore& store, std::string_view version) {
  QRB_ASSIGN(fs::path dir, store.kernel_dir(version));
  auto root = hold_store(store);
  const std::string name = dir.filename().string();
  if (!root || !root->contains(name)) return fail(KernelError::not_installed(std::string(version)));
  // Only a real folder with a readable manifest can be the shipped kernel. One without (a
  // crash of an older install, a broken manifest, a folder of the user's) or a link in the
  // entry's place goes whole, so that the version can be installed again.
  if (is_bundled_entry(*root, name)) return fail(KernelError::manifest(dir, std::string(kBundledRefused)));
  // A link in the entry (or in its place) goes itself; what it points to stays.
  if (auto ec = root->remove_tree(name)) return fail(KernelError::io(dir, ec));
  if (auto ec = root->sync()) return fail(KernelError::io(root->path(), ec));
  return {};
}

std::optional<fs::path> find_bundled_kernel_beside(const fs::path& program_file) {
  fs::path folder = program_file.parent_path();
  if (folder.empty()) return std::nullopt;
  fs::path kernel = folder / "kernel";
  // The program's own folder, outside the home: its files may be links the packager made.
  auto is_file = [&](std::string_view name) {
    struct stat st {};
    return ::stat((kernel / name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (is_file(platform::kStoreCoreProgram) && is_file(platform::kStoreCliProgram)) return kernel;
  return std::nullopt;
}

std::optional<fs::path> find_bundled_kernel() {
  std::error_code ec;
  fs::path self = platform::own_program(ec);
  if (ec) return std::nullopt;
  return find_bundled_kernel_beside(self);
}

}  // namespace qrb::kernel
