// Load, save, list, create and delete of the instance folders under instances/.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "qrb/config/book.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/config/toml_codec.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"
#include "qrb/platform/utf8.hpp"

namespace qrb::config {

namespace {

constexpr std::string_view kProfileName = "instance.qrb.toml";

std::string profile_of(std::string_view id) { return std::string(id) + "/" + std::string(kProfileName); }

bool is_link(const platform::HeldDir& dir, const fs::path& rel) {
  auto st = dir.stat(rel);
  return st && S_ISLNK(st->st_mode);
}

bool is_real_dir_in(const platform::HeldDir& dir, const fs::path& rel) {
  auto st = dir.stat(rel);
  return st && S_ISDIR(st->st_mode);
}

}  // namespace

void ConfigStore::report_skipped_link(const fs::path& path) const {
  std::lock_guard lock(skipped_links_->mu);
  if (!skipped_links_->seen.insert(path.native()).second) return;
  std::fprintf(stderr, "[quorbel] %s 是符号链接，不当作实例列出\n", platform::display_path(path).c_str());
}

StoreResult<InstanceConfig> ConfigStore::load_instance(std::string_view id) const {
  QRB_TRY(is_safe_path_component(id));
  // An instance is a real folder in a real instances folder: a link at either place may point
  // anywhere outside the home and is no instance of ours.
  auto instances = platform::HeldDir::open(instances_dir(), home_);
  if (!instances) return fail(StoreError::instance_not_found(std::string(id)));
  return load_instance_in(*instances, id);
}

StoreResult<InstanceConfig> ConfigStore::load_instance_in(const platform::HeldDir& instances,
                                                          std::string_view id) const {
  // The folder and the profile in one open below the held instances folder, without looking
  // first (every list reads them all); a failure is told apart after. A profile or folder that
  // is a link (ELOOP) is no profile of ours.
  const std::string rel = profile_of(id);
  auto text = instances.read_file(rel);
  if (!text) {
    const std::error_code ec = text.error().ec;
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::too_many_symbolic_link_levels ||
        ec == std::errc::not_a_directory || !instances.contains(rel))
      return fail(StoreError::instance_not_found(std::string(id)));
    ++*profile_reads_;
    return fail(StoreError::io(instances.path_of(rel), ec));
  }
  ++*profile_reads_;
  // Every list reads every profile: the path for messages is only text here, no path object
  // (the parser keeps it as the source's name).
  std::string file = instances.path().native();
  if (!file.empty() && file.back() != '/') file += '/';
  file += rel;
  if (!platform::is_utf8(*text)) QRB_TRY(check_utf8_text(fs::path(file), *text));
  // The record stays in the answer it was parsed into: a profile is large, moved as little as may be.
  StoreResult<InstanceConfig> config = parse_record_at<InstanceConfig>(*text, file);
  if (!config) return config;
  QRB_TRY(validate_instance_config(*config));
  // A profile copied into another folder would be saved, started and deleted under the
  // wrong id; trust neither of the two names.
  if (config->id != id)
    return fail(StoreError::invalid_field(
        "id", "`" + config->id + "` does not match its instance folder `" + std::string(id) + "`"));
  return config;
}

StoreResult<void> ConfigStore::save_instance(const InstanceConfig& config) const {
  QRB_TRY(validate_instance_config(config));
  QRB_TRY(is_safe_path_component(config.id));
  // The profile may carry the node's private key (advanced.local_private_key): an owner-only
  // folder, reached from the home down without following a link, and the write within it.
  QRB_ASSIGN(platform::HeldDir dir, hold_private(instance_dir(config.id)));
  if (auto failed = dir.write_atomic(kProfileName, record_to_toml_text(config), platform::kPrivateFileMode))
    return fail(place_error(failed.path, failed.ec));
  return {};
}

StoreResult<std::vector<InstanceConfig>> ConfigStore::list_instances() const {
  std::vector<InstanceConfig> out;
  const fs::path root = instances_dir();
  // Held open across the listing: each profile is then one open below it.
  auto held = platform::HeldDir::open(root, home_);
  if (!held) {
    const std::error_code ec = held.error().ec;
    if (ec == std::errc::no_such_file_or_directory) return out;
    if (ec == std::errc::too_many_symbolic_link_levels && held.error().where == root) {
      report_skipped_link(root);
      return out;
    }
    return fail(StoreError::io(held.error().where, ec));
  }
  const platform::HeldDir& instances = *held;
  auto entries = instances.list();
  if (!entries) return fail(StoreError::io(root, entries.error()));
  out.reserve(entries->size());
  for (const auto& entry : *entries) {
    const std::string& name = entry.name;
    // The entry's own type, without following a link: the listing's own type where it gives one
    // (no look at the file), a look without following otherwise.
    unsigned char type = entry.type;
    if (type == DT_UNKNOWN) {
      auto st = instances.stat(name);
      if (!st) continue;
      type = S_ISLNK(st->st_mode) ? DT_LNK : S_ISDIR(st->st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) {
      report_skipped_link(instances.path_of(name));
      continue;
    }
    if (type != DT_DIR) continue;
    if (!platform::is_utf8(name)) continue;
    // One broken folder only drops out of the list; it never hides the others. A folder without
    // a profile is one of them: load_instance_in looks for the file itself.
    if (!is_safe_path_component(name)) continue;
    if (auto config = load_instance_in(instances, name))
      out.push_back(std::move(config).value());
    else if (is_link(instances, profile_of(name)))
      report_skipped_link(instances.path_of(name));
  }
  // Sorted through their places: a profile is a large record, moved once instead of at every step.
  std::vector<std::size_t> order(out.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const InstanceConfig &a = out[x], &b = out[y];
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  });
  std::vector<InstanceConfig> sorted;
  sorted.reserve(out.size());
  for (std::size_t i : order) sorted.push_back(std::move(out[i]));
  return sorted;
}

StoreResult<fs::path> ConfigStore::begin_instance_dir(std::string_view id_text) const {
  QRB_TRY(is_safe_path_component(id_text));
  const std::string id(id_text);
  const fs::path dir = instance_dir(id);
  QRB_ASSIGN(platform::HeldDir instances, hold(instances_dir(), 0777));
  // Made here and only here, so anything already in its place (a folder, a file, a link) is
  // refused and left as it is.
  if (auto e = instances.make_dir(id, platform::kPrivateDirMode)) {
    if (e == std::errc::file_exists)
      return fail(StoreError::message("instance directory already exists: " + platform::display_path(dir)));
    return fail(StoreError::io(dir, e));
  }
  auto made = instances.open_dir(id);
  std::error_code failed = made ? made->make_dir("logs", platform::kPrivateDirMode) : made.error().ec;
  if (failed) {
    (void)instances.remove_tree(id);
    return fail(StoreError::io(dir, failed));
  }
  return dir;
}

void ConfigStore::abandon_instance_dir(std::string_view id) const {
  if (!is_safe_path_component(id)) return;
  if (auto instances = platform::HeldDir::open(instances_dir(), home_)) (void)instances->remove_tree(id);
}

StoreResult<fs::path> ConfigStore::create_instance_dir(const InstanceConfig& config) const {
  QRB_TRY(validate_instance_config(config));
  QRB_ASSIGN(fs::path dir, begin_instance_dir(config.id));
  // The folder is this call's own: a profile that could not be written takes it away again.
  if (auto saved = save_instance(config); !saved) {
    abandon_instance_dir(config.id);
    return fail(std::move(saved).error());
  }
  return dir;
}

StoreResult<void> ConfigStore::delete_instance_dir(std::string_view id_text) const {
  QRB_TRY(is_safe_path_component(id_text));
  const std::string id(id_text);
  const fs::path dir = instance_dir(id);
  auto held = platform::HeldDir::open(instances_dir(), home_);
  if (!held) return fail(StoreError::instance_not_found(id));
  const platform::HeldDir& instances = *held;
  auto profile = instances.stat(profile_of(id));
  if (!is_real_dir_in(instances, id) || !profile || !S_ISREG(profile->st_mode))
    return fail(StoreError::instance_not_found(id));
  // The profile goes last: a removal that fails half-way (directory order differs between file
  // systems) leaves an instance that still lists and can be deleted again. Every removal works
  // in the folder held open here, so a link planted in it (or put in its place meanwhile) is
  // removed itself and what it points to stays.
  auto folder = instances.open_dir(id);
  if (!folder) return fail(place_error(folder.error().where, folder.error().ec));
  auto entries = folder->list();
  if (!entries) return fail(StoreError::io(dir, entries.error()));
  for (const auto& entry : *entries) {
    if (entry.name == kProfileName) continue;
    if (auto e = folder->remove_tree(entry.name)) return fail(StoreError::io(dir / entry.name, e));
  }
  if (auto e = instances.remove_tree(id)) return fail(StoreError::io(dir, e));
  return {};
}

}  // namespace qrb::config
