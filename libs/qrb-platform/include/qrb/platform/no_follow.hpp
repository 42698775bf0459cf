#pragma once
// Removing folders that others may have planted links in: a link is removed as a link, never
// followed, so nothing outside the folder being removed is touched.
#include <filesystem>
#include <system_error>

namespace qrb::platform {

// Whether `beneath` itself may be reached through a link: the home may (the user chose it); a
// folder inside the home that holds what is removed may not.
enum class TopFolder { MayBeLink, NoLink };

// Removes `path` and, when it is a real folder, everything in it. `path` must lie below
// `beneath`; every component after `beneath` is opened without following a link, so a link
// anywhere on the way stops the removal (ELOOP or ENOTDIR) and a link at `path` or inside it is
// removed itself. With TopFolder::NoLink a link at `beneath` stops it too (ENOTDIR). Nothing at
// `path` is no error. Trees deeper than 128 levels are refused (ELOOP) and stay partly removed.
std::error_code remove_tree(const std::filesystem::path& path, const std::filesystem::path& beneath,
                            TopFolder top = TopFolder::MayBeLink);

// Whether `path` is a real folder (not a link to one).
bool is_real_dir(const std::filesystem::path& path);

// Whether `path` is a regular file itself (not a link to one).
bool is_real_file(const std::filesystem::path& path);

}  // namespace qrb::platform
