/*
 * Opens folders and files and removes trees through a HeldDir opened under beneath. For a file or
 * a tree the parent is opened first, and the last name is then handled through that handle. The
 * two open functions report failure as an empty UniqueFd with ec set and, if asked for, where.
 */
#include "qrb/platform/no_follow.hpp"

#include "qrb/platform/held_dir.hpp"

namespace qrb::platform {

namespace fs = std::filesystem;

UniqueFd open_dir_beneath(const fs::path& path, const fs::path& beneath, std::error_code& ec,
                          unsigned create_mode, fs::path* where) {
  ec.clear();
  auto held = HeldDir::open(path, beneath, create_mode);
  if (!held) {
    ec = held.error().ec;
    if (where) *where = held.error().where;
    return UniqueFd();
  }
  // Takes the descriptor out of the temporary HeldDir, so the returned UniqueFd is left to close
  // it.
  return UniqueFd(HeldDir(std::move(held).value()).release_fd());
}

UniqueFd open_file_beneath(const fs::path& path, const fs::path& beneath, std::error_code& ec,
                           fs::path* where) {
  ec.clear();
  auto fail_with = [&](const HeldFailure& f) {
    ec = f.ec;
    if (where) *where = f.where;
    return UniqueFd();
  };
  // A path ending in a slash, such as a/b/, has no filename and is refused before any folder is
  // opened.
  if (!path.has_filename()) return fail_with({std::make_error_code(std::errc::invalid_argument), path});
  auto dir = HeldDir::open(path.parent_path(), beneath);
  if (!dir) return fail_with(dir.error());
  auto fd = dir->open_file(path.filename(), FileAccess::Read);
  if (!fd) return fail_with(fd.error());
  return std::move(fd).value();
}

std::error_code remove_tree(const fs::path& path, const fs::path& beneath, TopFolder top) {
  const fs::path normal = path.lexically_normal();
  const fs::path rel = normal.lexically_relative(beneath.lexically_normal());
  // With beneath /a, the path /a gives "." and is refused, so the base itself is never removed; /b
  // gives ../b, which the loop below refuses.
  if (rel.empty() || rel == "." || !normal.has_filename())
    return std::make_error_code(std::errc::invalid_argument);
  for (const auto& part : rel)
    if (part == "..") return std::make_error_code(std::errc::invalid_argument);
  auto dir = HeldDir::open(normal.parent_path(), beneath, 0, top);
  // A missing parent means there is nothing to remove, which counts as success.
  if (!dir)
    return dir.error().ec == std::errc::no_such_file_or_directory ? std::error_code{} : dir.error().ec;
  return dir->remove_tree(normal.filename());
}

}  // namespace qrb::platform
