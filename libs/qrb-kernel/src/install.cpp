#include "qrb/kernel/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qrb/config/config_store.hpp"
#include "qrb/kernel/store_leftovers.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/hex.hpp"
#include "qrb/platform/no_follow.hpp"
#include "qrb/platform/own_program.hpp"
#include "qrb/platform/random.hpp"
#include "qrb/platform/unique_fd.hpp"

namespace qrb::kernel {

namespace {

constexpr std::string_view kAlreadyInstalled = "kernel version already installed; remove it first";
constexpr std::string_view kBundledRefused = "bundled kernel cannot be uninstalled; it ships with the app";
constexpr std::string_view kBundledNotReplaced = "bundled kernel cannot be replaced; it ships with the app";
constexpr mode_t kProgramMode = 0755;

// The files of a downloaded archive are the release origin's: no link among them is followed. A
// path the user gave for an import may be a link to their own program, and that file is theirs.
bool follows_links(KernelOrigin origin) { return origin != KernelOrigin::Downloaded; }

bool is_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_source_file(const fs::path& path, bool follow_links) {
  struct stat st {};
  return (follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0 && S_ISREG(st.st_mode);
}

// Anything in the place of `path`, a link included, looked at without following it.
bool exists_any(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_companion_extension(std::string ext) {
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return ext == "dll" || ext == "sys" || ext == "dylib" || ext == "so";
}

KernelError errno_error(const fs::path& path, int err) {
  return KernelError::io(path, std::error_code(err, std::generic_category()));
}

// Copies the regular file `from` into the new file `to` with `mode` (or, when `mode` is 0, the
// source's permission bits without set-id bits and group or other write). With `follow_links`
// false a link at `from` is refused rather than read through.
KernelResult<void> copy_source_file(const fs::path& from, const fs::path& to, bool follow_links,
                                    mode_t mode) {
  const platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW)));
  if (!in) return fail(errno_error(from, errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(errno_error(from, errno));
  if (!S_ISREG(st.st_mode)) return fail(KernelError::binary_not_found(platform::display_path(from)));
  platform::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return fail(errno_error(to, errno));
  char buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.get(), buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(from, errno));
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buf + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(errno_error(to, errno));
      }
      done += put;
    }
  }
  if (::fchmod(out.get(), mode != 0 ? mode : st.st_mode & 0755) != 0) return fail(errno_error(to, errno));
  if (const int err = out.close(); err != 0) return fail(errno_error(to, err));
  return {};
}

// Everything after the folder exists; the caller removes the folder when this fails.
KernelResult<InstalledKernel> fill_entry(const fs::path& dir, std::string_view version, KernelOrigin origin,
                                         KernelChannel channel, const fs::path& core_source,
                                         const fs::path& cli_source) {
  InstalledKernel kernel{{}, dir};
  const bool follow = follows_links(origin);
  QRB_TRY(copy_source_file(core_source, kernel.core_path(), follow, kProgramMode));
  QRB_TRY(copy_source_file(cli_source, kernel.cli_path(), follow, kProgramMode));
  QRB_ASSIGN(std::vector<std::string> companions, copy_companions(core_source, dir, follow));
  QRB_ASSIGN(std::string core_digest, file_sha256(kernel.core_path()));
  QRB_ASSIGN(std::string cli_digest, file_sha256(kernel.cli_path()));
  kernel.manifest =
      new_manifest(std::string(version), channel, origin,
                   FileDigests{std::move(core_digest), std::move(cli_digest)}, config::utc_timestamp());
  kernel.manifest.source = std::string(config::wire_name(origin)) + ":" + platform::display_path(core_source);
  kernel.manifest.companions = std::move(companions);
  if (origin == KernelOrigin::Local) kernel.manifest.limits.emplace_back(kLimitLocalImport);
  kernel.manifest.limits.emplace_back(kLimitNoUpstreamChecksum);
  QRB_TRY(write_manifest(kernel.manifest, dir));
  return kernel;
}

// An entry folder of our own beside `dir`, hidden from listings by its leading dot and named so
// that the start-up sweep knows it as ours (store_leftovers.hpp).
KernelResult<fs::path> make_staging_folder(const fs::path& dir, std::string_view what) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::uint8_t salt[8];
    platform::random_bytes(salt);
    fs::path staging =
        dir.parent_path() / staging_folder_name(dir.filename().string(), what,
                                                platform::to_hex(std::span<const std::uint8_t>(salt)));
    if (::mkdir(staging.c_str(), 0755) == 0) return staging;
    if (errno != EEXIST)
      return fail(KernelError::io(staging, std::error_code(errno, std::generic_category())));
  }
  return fail(KernelError::io(dir.parent_path(), std::make_error_code(std::errc::file_exists)));
}

// Removes an entry of the store (a link there goes itself, what it points to stays).
void discard(const KernelStore& store, const fs::path& path) {
  (void)platform::remove_tree(path, store.root(), platform::TopFolder::NoLink);
}

// Puts the finished entry `staging` in the place of `dir`; afterwards `staging` holds the old
// entry (or nothing) and is the caller's to remove.
KernelResult<void> swap_into_place(const KernelStore& store, const fs::path& staging, const fs::path& dir) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return fail(KernelError::io(dir, std::error_code(errno, std::generic_category())));
  // A file system without the exchange: move the old entry aside, then the new one in.
  QRB_ASSIGN(fs::path old, make_staging_folder(dir, "old"));
  if (::rename(dir.c_str(), old.c_str()) != 0)
    return fail(KernelError::io(dir, std::error_code(errno, std::generic_category())));
  if (::rename(staging.c_str(), dir.c_str()) != 0) {
    const int err = errno;
    (void)::rename(old.c_str(), dir.c_str());
    discard(store, old);
    return fail(KernelError::io(dir, std::error_code(err, std::generic_category())));
  }
  if (::rename(old.c_str(), staging.c_str()) != 0) discard(store, old);
  return {};
}

// Puts the finished entry `staging` at `dir`, where nothing is: never over an entry that
// appeared meanwhile, so a racing install is refused instead of mixed with this one.
KernelResult<void> move_into_place(const fs::path& staging, const fs::path& dir) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dir.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    // A file system without the flag: rename would replace an empty folder, so look first.
    if (exists_any(dir)) return fail(KernelError::manifest(dir, std::string(kAlreadyInstalled)));
    if (::rename(staging.c_str(), dir.c_str()) == 0) return {};
    err = errno;
  }
  if (err == EEXIST || err == ENOTEMPTY)
    return fail(KernelError::manifest(dir, std::string(kAlreadyInstalled)));
  return fail(KernelError::io(dir, std::error_code(err, std::generic_category())));
}

KernelResult<void> check_sources(KernelOrigin origin, const fs::path& core_source,
                                 const fs::path& cli_source) {
  for (const fs::path& source : {core_source, cli_source})
    if (!is_source_file(source, follows_links(origin)))
      return fail(KernelError::binary_not_found(platform::display_path(source)));
  return {};
}

// Builds the whole entry in a staging folder beside `dir` and hands it to `place`; a crash at
// any moment leaves the store as it was or with the whole new entry (and perhaps a staging
// folder, which the start-up sweep removes).
template <class Place>
KernelResult<InstalledKernel> staged_install(const KernelStore& store, const fs::path& dir,
                                             std::string_view version, KernelOrigin origin,
                                             KernelChannel channel, const fs::path& core_source,
                                             const fs::path& cli_source, Place place) {
  QRB_ASSIGN(fs::path staging, make_staging_folder(dir, "new"));
  auto kernel = fill_entry(staging, version, origin, channel, core_source, cli_source);
  if (kernel) {
    if (auto placed = place(staging); placed)
      kernel->dir = dir;
    else
      kernel = fail(std::move(placed).error());
  }
  discard(store, staging);
  return kernel;
}

}  // namespace

KernelResult<void> refuse_replacing_bundled(const fs::path& dir) {
  // A link in the entry's place is no kernel of ours, whatever its target's manifest says.
  if (!platform::is_real_dir(dir)) return {};
  auto manifest = read_manifest(dir);
  if (manifest && manifest->origin == KernelOrigin::Bundled)
    return fail(KernelError::manifest(dir, std::string(kBundledNotReplaced)));
  return {};
}

KernelResult<InstalledKernel> install_or_replace_kernel(const KernelStore& store, std::string_view version,
                                                        KernelOrigin origin, KernelChannel channel,
                                                        const fs::path& core_source,
                                                        const fs::path& cli_source) {
  QRB_ASSIGN(fs::path dir, store.kernel_dir(version));
  if (!exists_any(dir)) return install_kernel(store, version, origin, channel, core_source, cli_source);
  QRB_TRY(ensure_store_root(store));
  QRB_TRY(refuse_replacing_bundled(dir));
  QRB_TRY(check_sources(origin, core_source, cli_source));
  return staged_install(store, dir, version, origin, channel, core_source, cli_source,
                        [&](const fs::path& staging) { return swap_into_place(store, staging, dir); });
}

KernelResult<InstalledKernel> install_kernel(const KernelStore& store, std::string_view version,
                                             KernelOrigin origin, KernelChannel channel,
                                             const fs::path& core_source, const fs::path& cli_source) {
  QRB_TRY(check_sources(origin, core_source, cli_source));
  QRB_ASSIGN(fs::path dir, store.kernel_dir(version));
  QRB_TRY(ensure_store_root(store));
  if (exists_any(dir)) return fail(KernelError::manifest(dir, std::string(kAlreadyInstalled)));
  return staged_install(store, dir, version, origin, channel, core_source, cli_source,
                        [&](const fs::path& staging) { return move_into_place(staging, dir); });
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

KernelResult<std::vector<std::string>> copy_companions(const fs::path& core_source, const fs::path& entry_dir,
                                                       bool follow_links) {
  std::vector<std::string> names;
  fs::path folder = core_source.parent_path();
  if (folder.empty()) return names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;  // an unreadable folder simply has no companions
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (!is_source_file(path, follow_links)) continue;
    std::string name = path.filename().string();
    std::string ext = path.extension().string();
    if (ext.size() < 2 || !platform::is_utf8(name)) continue;
    if (!is_companion_extension(ext.substr(1))) continue;
    QRB_TRY(copy_source_file(path, entry_dir / name, follow_links, 0));
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

KernelResult<KernelDigestCheck> verify_installed_kernel(const KernelStore& store, std::string_view version) {
  QRB_ASSIGN(InstalledKernel kernel, load_installed_kernel(store, version));
  KernelDigestCheck check;
  check.version = std::string(version);
  check.expected_core = kernel.manifest.sha256.core;
  check.expected_cli = kernel.manifest.sha256.cli;
  QRB_ASSIGN(check.actual_core, file_sha256(kernel.core_path()));
  QRB_ASSIGN(check.actual_cli, file_sha256(kernel.cli_path()));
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
  if (!store_root_usable(store) || !exists_any(dir))
    return fail(KernelError::not_installed(std::string(version)));
  // Only a real folder with a readable manifest can be the shipped kernel. One without (a
  // crash of an older install, a broken manifest) or a link in the entry's place goes whole,
  // so that the version can be installed again.
  if (platform::is_real_dir(dir))
    if (auto manifest = read_manifest(dir); manifest && manifest->origin == KernelOrigin::Bundled)
      return fail(KernelError::manifest(dir, std::string(kBundledRefused)));
  // A link in the entry (or in its place) goes itself; what it points to stays.
  if (auto ec = platform::remove_tree(dir, store.root(), platform::TopFolder::NoLink))
    return fail(KernelError::io(dir, ec));
  return {};
}

std::optional<fs::path> find_bundled_kernel_beside(const fs::path& program_file) {
  fs::path folder = program_file.parent_path();
  if (folder.empty()) return std::nullopt;
  fs::path kernel = folder / "kernel";
  if (is_file(kernel / platform::kStoreCoreProgram) && is_file(kernel / platform::kStoreCliProgram))
    return kernel;
  return std::nullopt;
}

std::optional<fs::path> find_bundled_kernel() {
  std::error_code ec;
  fs::path self = platform::own_program(ec);
  if (ec) return std::nullopt;
  return find_bundled_kernel_beside(self);
}

}  // namespace qrb::kernel
