#include "qrb/config/config_store.hpp"

#include <chrono>
#include <cstdio>

#include "qrb/config/book.hpp"
#include "qrb/platform/env.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/no_follow.hpp"

namespace qrb::config {

StoreResult<fs::path> resolve_home_dir() {
  for (const char* name : {"QUORBEL_HOME_OVERRIDE", "USERPROFILE", "HOME"}) {
    auto v = platform::env_var(name);
    if (v && !v->empty()) return fs::path(*v) / ".quorbel";
  }
  return fail(StoreError::home_not_found());
}

StoreResult<std::string_view> is_safe_path_component(std::string_view text) {
  bool ok = !text.empty() && text.size() <= 64;
  for (char c : text) {
    if (!ok) break;
    ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  }
  if (!ok)
    return fail(StoreError::invalid_field("id", "`" + std::string(text) + "` is not a safe path component"));
  return text;
}

std::string utc_timestamp_at(std::int64_t secs) {
  if (secs < 0) secs = 0;
  std::int64_t days = secs / 86400;
  std::int64_t sod = secs % 86400;
  // Civil-from-days over 400-year eras that start on 0000-03-01.
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(sod / 3600),
                static_cast<long long>(sod % 3600 / 60), static_cast<long long>(sod % 60));
  return buf;
}

std::string utc_timestamp() {
  using namespace std::chrono;
  const std::int64_t secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  // The text changes once a second; a list of statuses asks for it once per instance.
  thread_local std::int64_t last_secs = -1;
  thread_local std::string last_text;
  if (secs != last_secs) {
    last_text = utc_timestamp_at(secs);
    last_secs = secs;
  }
  return last_text;
}

StoreResult<void> write_atomic(const fs::path& target, std::string_view bytes, unsigned mode,
                               const fs::path& beneath) {
  // rename(2) replaces the target in one step: an interruption leaves the old or the new file.
  // Whatever had the name is replaced, never changed: its mode (read-only, or that of a file it
  // shares with another name) stays with it.
  if (auto failed = platform::write_file_atomic(target, bytes, mode, beneath))
    return fail(place_error(failed.path, failed.ec));
  return {};
}

namespace {
// The folder that was opened gets the owner-only mode, whatever took its name meanwhile.
std::error_code make_owner_only(const platform::HeldDir& dir) {
  auto st = dir.stat_self();
  if (!st) return st.error();
  if ((st->st_mode & 07777) == platform::kPrivateDirMode) return {};
  return dir.chmod(platform::kPrivateDirMode);
}
}  // namespace

StoreResult<void> ConfigStore::ensure_layout() const {
  // The home is the folder the user chose, reached however the user reaches it (and made there).
  auto home = platform::HeldDir::open_top(home_, platform::TopFolder::MayBeLink, platform::kPrivateDirMode);
  if (!home) return fail(StoreError::io(home_, home.error().ec));
  // It holds profiles with private keys, and secrets holds the protected secrets.
  if (auto e = make_owner_only(*home)) return fail(StoreError::io(home_, e));
  for (const char* name : {"instances", "kernels", "runtime", "secrets"}) {
    const bool secrets = std::string_view(name) == "secrets";
    auto made = home->open_dir(name, secrets ? platform::kPrivateDirMode : 0777);
    // A link in a folder's place (a disk not mounted yet, a sync tool's) is left as it is: what
    // goes through that place refuses it then, naming it, and the rest of the home still works.
    if (!made) {
      if (made.error().ec == std::errc::too_many_symbolic_link_levels) continue;
      return fail(place_error(made.error().where, made.error().ec));
    }
    if (secrets)
      if (auto e = make_owner_only(*made)) return fail(place_error(made->path(), e));
  }
  return {};
}

StoreResult<platform::HeldDir> ConfigStore::hold(const fs::path& dir, unsigned create_mode) const {
  auto held = platform::HeldDir::open(dir, home_, create_mode);
  if (!held) return fail(place_error(held.error().where, held.error().ec));
  return std::move(held).value();
}

StoreResult<platform::HeldDir> ConfigStore::hold_private(const fs::path& dir) const {
  QRB_ASSIGN(platform::HeldDir held, hold(dir, platform::kPrivateDirMode));
  if (auto e = make_owner_only(held)) return fail(place_error(dir, e));
  return held;
}

StoreResult<std::optional<std::string>> ConfigStore::read_home_text(const fs::path& file) const {
  auto dir = platform::HeldDir::open(file.parent_path(), home_);
  if (!dir) {
    if (dir.error().ec == std::errc::no_such_file_or_directory) return std::optional<std::string>();
    return fail(place_error(dir.error().where, dir.error().ec));
  }
  auto text = dir->read_file(file.filename());
  if (!text) {
    if (text.error().ec == std::errc::no_such_file_or_directory) return std::optional<std::string>();
    return fail(StoreError::io(file, text.error().ec));
  }
  QRB_TRY(check_utf8_text(file, *text));
  return std::optional<std::string>(std::move(text).value());
}

fs::path ConfigStore::instances_dir() const { return home_ / "instances"; }
fs::path ConfigStore::instance_dir(std::string_view id) const { return instances_dir() / std::string(id); }
fs::path ConfigStore::instance_file(std::string_view id) const {
  return instance_dir(id) / "instance.qrb.toml";
}
fs::path ConfigStore::instance_logs_dir(std::string_view id) const { return instance_dir(id) / "logs"; }
fs::path ConfigStore::core_file(std::string_view id) const { return instance_dir(id) / "core.toml"; }
fs::path ConfigStore::kernels_dir() const { return home_ / "kernels"; }
StoreResult<std::string_view> is_plain_folder_name(std::string_view name) {
  bool ok = !name.empty() && name.size() <= 128 && name != "." && name != "..";
  for (char c : name) {
    if (!ok) break;
    ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == '+';
  }
  if (!ok)
    return fail(StoreError::invalid_field("kernel_version",
                                          "`" + std::string(name) + "` is not a plain version name"));
  return name;
}

StoreResult<fs::path> ConfigStore::kernel_dir(std::string_view name) const {
  QRB_TRY(is_plain_folder_name(name));
  return kernels_dir() / std::string(name);
}
fs::path ConfigStore::runtime_dir() const { return home_ / "runtime"; }
fs::path ConfigStore::ports_file() const { return runtime_dir() / "ports.json"; }
fs::path ConfigStore::secrets_dir() const { return home_ / "secrets"; }
fs::path ConfigStore::book_file(std::string_view name) const { return home_ / std::string(name); }

}  // namespace qrb::config
