#include "qrb/platform/private_temp.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "qrb/platform/env.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::platform {

namespace {

PrivateTempError failure(const fs::path& dir, const std::error_code& ec) { return {dir, error_text(ec)}; }

fs::path system_temp_dir() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : tmp;
}

// Makes a runtime folder the session has not made yet, as the session would: ours, 0700. Only in
// a parent held open that no other user may write (ours or root's, no write bits for the group or
// others), so nothing is made in, or reached through, a folder another user controls; the parent
// itself is never made (a missing one means the fallback serves).
void make_missing_runtime_dir(const fs::path& dir) {
  if (!dir.has_filename() || !dir.has_parent_path()) return;
  auto parent = HeldDir::open_top(dir.parent_path(), TopFolder::NoLink);
  if (!parent) return;
  auto st = parent->stat_self();
  if (!st || (st->st_uid != ::geteuid() && st->st_uid != 0) || (st->st_mode & 022) != 0) return;
  (void)parent->make_dir(dir.filename().string(), kPrivateDirMode);
}

fs::path chosen_dir(const std::optional<std::string>& runtime_dir) {
  // An elevated copy is handed its user's session, whose runtime folder is that user's and
  // not ours: then the temporary folder serves, as for a session without one.
  if (runtime_dir && !runtime_dir->empty()) {
    struct stat st {};
    if (::lstat(runtime_dir->c_str(), &st) != 0 && errno == ENOENT) make_missing_runtime_dir(*runtime_dir);
  }
  return private_temp_path_of(runtime_dir, ::geteuid());
}

}  // namespace

fs::path private_temp_path(const std::optional<std::string>& runtime_dir, const fs::path& tmp_dir) {
  return private_temp_path(runtime_dir, tmp_dir, ::geteuid());
}

fs::path private_temp_path(const std::optional<std::string>& runtime_dir, const fs::path& tmp_dir,
                           uid_t uid) {
  if (runtime_dir && !runtime_dir->empty()) return fs::path(*runtime_dir) / "quorbel";
  return tmp_dir / ("quorbel-" + std::to_string(uid));
}

fs::path private_temp_path_of(const std::optional<std::string>& runtime_dir, uid_t uid) {
  if (runtime_dir && !runtime_dir->empty() && usable_runtime_dir(*runtime_dir, uid))
    return private_temp_path(runtime_dir, system_temp_dir(), uid);
  return private_temp_path(std::nullopt, system_temp_dir(), uid);
}

bool usable_runtime_dir(const std::string& runtime_dir) {
  return usable_runtime_dir(runtime_dir, ::geteuid());
}

bool usable_runtime_dir(const std::string& runtime_dir, uid_t uid) {
  struct stat st {};
  return ::lstat(runtime_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
         (st.st_mode & 07777) == kPrivateDirMode;
}

Result<HeldDir, PrivateTempError> hold_private_dir(const fs::path& dir) {
  const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  auto above = HeldDir::open_top(parent, TopFolder::MayBeLink, 0755);
  if (!above) return fail(failure(above.error().where, above.error().ec));
  const std::string name = dir.filename().string();
  // EEXIST means someone made it first; the checks below decide whether it is usable.
  if (auto ec = above->make_dir(name, kPrivateDirMode); ec && ec != std::errc::file_exists)
    return fail(failure(dir, ec));
  auto held = above->open_dir(name);
  if (!held) {
    if (held.error().ec == std::errc::too_many_symbolic_link_levels ||
        held.error().ec == std::errc::not_a_directory)
      return fail(PrivateTempError{dir, "not a folder of its own (a link or a file)"});
    return fail(failure(dir, held.error().ec));
  }
  auto st = held->stat_self();
  if (!st) return fail(failure(dir, st.error()));
  if (st->st_uid != ::geteuid())
    return fail(PrivateTempError{dir, "owned by another user (uid " + std::to_string(st->st_uid) + ")"});
  if ((st->st_mode & 07777) != kPrivateDirMode)
    if (auto ec = held->chmod(kPrivateDirMode)) return fail(failure(dir, ec));
  return std::move(*held);
}

Result<void, PrivateTempError> ensure_private_dir(const fs::path& dir) {
  QRB_TRY(hold_private_dir(dir));
  return {};
}

Result<fs::path, PrivateTempError> private_temp_dir_for(const std::optional<std::string>& runtime_dir) {
  fs::path dir = chosen_dir(runtime_dir);
  QRB_TRY(hold_private_dir(dir));
  return dir;
}

Result<HeldDir, PrivateTempError> hold_private_temp_dir_for(const std::optional<std::string>& runtime_dir) {
  return hold_private_dir(chosen_dir(runtime_dir));
}

Result<fs::path, PrivateTempError> private_temp_dir() {
  return private_temp_dir_for(env_var("XDG_RUNTIME_DIR"));
}

Result<HeldDir, PrivateTempError> hold_private_temp_dir() {
  return hold_private_temp_dir_for(env_var("XDG_RUNTIME_DIR"));
}

bool owned_by_current_user(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

}  // namespace qrb::platform
