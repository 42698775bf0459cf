// Load, save, list, create and delete of the instance folders under instances/.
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
#include "qrb/platform/no_follow.hpp"

namespace qrb::config {

namespace {

bool profile_present(const fs::path& file) {
  std::error_code ec;
  return fs::exists(fs::status(file, ec)) && !ec;
}

bool is_link(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// An instance is a real folder in a real instances folder: a link at either place may point
// anywhere outside the home and is no instance of ours.
bool folders_are_real(const fs::path& dir) {
  return platform::is_real_dir(dir.parent_path()) && platform::is_real_dir(dir);
}

}  // namespace

void ConfigStore::report_skipped_link(const fs::path& path) const {
  std::lock_guard lock(skipped_links_->mu);
  if (!skipped_links_->seen.insert(path.native()).second) return;
  std::fprintf(stderr, "[quorbel] %s 是符号链接，不当作实例列出\n", platform::display_path(path).c_str());
}

StoreResult<InstanceConfig> ConfigStore::load_instance(std::string_view id) const {
  QRB_TRY(is_safe_path_component(id));
  if (!folders_are_real(instance_dir(id))) return fail(StoreError::instance_not_found(std::string(id)));
  return load_instance_file(id, instance_file(id));
}

StoreResult<InstanceConfig> ConfigStore::load_instance_file(std::string_view id, const fs::path& file) const {
  // Opened without looking first (every list reads them all); a failure is told apart after. A
  // profile that is a link (ELOOP) is no profile of ours.
  std::error_code ec;
  std::string text = platform::read_file_no_link(file, ec, home_);
  if (ec && (ec == std::errc::no_such_file_or_directory || ec == std::errc::too_many_symbolic_link_levels ||
             !profile_present(file)))
    return fail(StoreError::instance_not_found(std::string(id)));
  ++*profile_reads_;
  if (ec) return fail(StoreError::io(file, ec));
  QRB_TRY(check_utf8_text(file, text));
  QRB_ASSIGN(InstanceConfig config, parse_record<InstanceConfig>(text, file));
  QRB_TRY(validate_instance_config(config));
  // A profile copied into another folder would be saved, started and deleted under the
  // wrong id; trust neither of the two names.
  if (config.id != id)
    return fail(StoreError::invalid_field(
        "id", "`" + config.id + "` does not match its instance folder `" + std::string(id) + "`"));
  return config;
}

StoreResult<void> ConfigStore::save_instance(const InstanceConfig& config) const {
  QRB_TRY(validate_instance_config(config));
  QRB_TRY(is_safe_path_component(config.id));
  fs::path dir = instance_dir(config.id);
  // The profile may carry the node's private key (advanced.local_private_key). Both steps walk
  // down from the home without following a link.
  if (auto e = platform::make_private_dir(dir, home_)) return fail(place_error(dir, e));
  return write_home_file(instance_file(config.id), record_to_toml_text(config), platform::kPrivateFileMode);
}

StoreResult<std::vector<InstanceConfig>> ConfigStore::list_instances() const {
  std::vector<InstanceConfig> out;
  fs::path root = instances_dir();
  std::error_code ec;
  if (is_link(root)) {
    report_skipped_link(root);
    return out;
  }
  fs::directory_iterator it(root, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return out;
    return fail(StoreError::io(root, ec));
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(StoreError::io(root, ec));
    std::error_code kind_ec;
    // The entry's own type, without following a link: the listing's own type where it gives one
    // (no look at the file), a look without following otherwise.
    const bool link = it->is_symlink(kind_ec);
    if (kind_ec) continue;
    if (link) {
      report_skipped_link(it->path());
      continue;
    }
    if (!it->is_directory(kind_ec) || kind_ec) continue;
    std::string name = it->path().filename().native();
    if (!platform::is_utf8(name)) continue;
    // One broken folder only drops out of the list; it never hides the others. A folder without
    // a profile is one of them: load_instance looks for the file itself.
    if (!is_safe_path_component(name)) continue;
    const fs::path profile = it->path() / "instance.qrb.toml";
    if (auto config = load_instance_file(name, profile))
      out.push_back(std::move(config).value());
    else if (is_link(profile))
      report_skipped_link(it->path());
  }
  if (ec) return fail(StoreError::io(root, ec));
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
  std::error_code ec;
  fs::path where;
  const platform::UniqueFd instances = platform::open_dir_beneath(instances_dir(), home_, ec, 0777, &where);
  if (!instances) return fail(place_error(where, ec));
  // Made here and only here, so anything already in its place (a folder, a file, a link) is
  // refused and left as it is.
  if (::mkdirat(instances.get(), id.c_str(), platform::kPrivateDirMode) != 0) {
    if (errno == EEXIST)
      return fail(StoreError::message("instance directory already exists: " + platform::display_path(dir)));
    return fail(StoreError::io(dir, std::error_code(errno, std::generic_category())));
  }
  const platform::UniqueFd made(
      ::openat(instances.get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!made || ::mkdirat(made.get(), "logs", platform::kPrivateDirMode) != 0) {
    const std::error_code failed(errno, std::generic_category());
    (void)platform::remove_tree(dir, home_);
    return fail(StoreError::io(dir, failed));
  }
  return dir;
}

void ConfigStore::abandon_instance_dir(std::string_view id) const {
  if (is_safe_path_component(id)) (void)platform::remove_tree(instance_dir(id), home_);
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

StoreResult<void> ConfigStore::delete_instance_dir(std::string_view id) const {
  QRB_TRY(is_safe_path_component(id));
  fs::path dir = instance_dir(id);
  if (!folders_are_real(dir) || !platform::is_real_file(instance_file(id)))
    return fail(StoreError::instance_not_found(std::string(id)));
  // Compared component by component, so "instances/./x" or "instances/x/.." never pass.
  fs::path parent = dir.parent_path();
  const fs::path root = instances_dir();
  bool direct = dir.has_parent_path() && dir.has_filename() && dir.filename() != "." &&
                dir.filename() != ".." && std::equal(parent.begin(), parent.end(), root.begin(), root.end());
  if (!direct)
    return fail(StoreError::message("refusing to delete " + platform::display_path(dir) +
                                    ": not a direct child of instances/"));
  // The profile goes last: a removal that fails half-way (directory order differs between file
  // systems) leaves an instance that still lists and can be deleted again. Every removal walks
  // down from the home without following a link, so a link planted in the folder (or put in
  // its place meanwhile) is removed itself and what it points to stays.
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  if (ec) return fail(StoreError::io(dir, ec));
  const fs::path profile = instance_file(id);
  for (const auto& entry : entries) {
    if (entry == profile) continue;
    if (auto e = platform::remove_tree(entry, home_)) return fail(StoreError::io(entry, e));
  }
  if (auto e = platform::remove_tree(dir, home_)) return fail(StoreError::io(dir, e));
  return {};
}

}  // namespace qrb::config
