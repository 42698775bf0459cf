#include "qrb/platform/private_temp.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "qrb/platform/env.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::platform {

namespace {
PrivateTempError os_failure(const fs::path& dir) {
  return {dir, error_text({errno, std::generic_category()})};
}
}  // namespace

fs::path private_temp_path(const std::optional<std::string>& runtime_dir, const fs::path& tmp_dir) {
  if (runtime_dir && !runtime_dir->empty()) return fs::path(*runtime_dir) / "quorbel";
  return tmp_dir / ("quorbel-" + std::to_string(::geteuid()));
}

Result<void, PrivateTempError> ensure_private_dir(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(os_failure(dir));
    std::error_code ec;
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    if (ec) return fail(PrivateTempError{dir.parent_path(), error_text(ec)});
    // EEXIST means someone made it first; the checks below decide whether it is usable.
    if (::mkdir(dir.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) return fail(os_failure(dir));
    if (::lstat(dir.c_str(), &st) != 0) return fail(os_failure(dir));
  }
  if (!S_ISDIR(st.st_mode)) return fail(PrivateTempError{dir, "not a folder of its own (a link or a file)"});
  if (st.st_uid != ::geteuid())
    return fail(PrivateTempError{dir, "owned by another user (uid " + std::to_string(st.st_uid) + ")"});
  if ((st.st_mode & 07777) != kPrivateDirMode && ::chmod(dir.c_str(), kPrivateDirMode) != 0)
    return fail(os_failure(dir));
  return {};
}

Result<fs::path, PrivateTempError> private_temp_dir_for(const std::optional<std::string>& runtime_dir) {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  // An elevated copy is handed its user's session, whose runtime folder is that user's and
  // not ours: then the temporary folder serves, as for a session without one.
  std::optional<std::string> runtime = runtime_dir;
  struct stat st {};
  if (runtime && !runtime->empty() && ::lstat(runtime->c_str(), &st) == 0 && st.st_uid != ::geteuid())
    runtime.reset();
  fs::path dir = private_temp_path(runtime, tmp);
  QRB_TRY(ensure_private_dir(dir));
  return dir;
}

Result<fs::path, PrivateTempError> private_temp_dir() {
  return private_temp_dir_for(env_var("XDG_RUNTIME_DIR"));
}

bool owned_by_current_user(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

}  // namespace qrb::platform
