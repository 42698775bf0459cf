#pragma once
// Working in folders that others may have planted links in: every component below the folder
// the user chose is opened without following a link, so nothing outside it is read, written,
// created, changed or removed.
#include <filesystem>
#include <system_error>

#include "qrb/platform/unique_fd.hpp"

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

// Opens the folder `path`, at or below `beneath`, walking down from `beneath` one component at a
// time without following a link (`beneath` itself is opened as the user reaches it). With
// `create_mode` non-zero a missing folder on the way is made with that mode (the last one too).
// A link on the way gives ELOOP, anything else that is no folder ENOTDIR; `where`, when given,
// then names the component that stopped the walk.
UniqueFd open_dir_beneath(const std::filesystem::path& path, const std::filesystem::path& beneath,
                          std::error_code& ec, unsigned create_mode = 0,
                          std::filesystem::path* where = nullptr);

// Opens the regular file `path` below `beneath` for reading: its folders as open_dir_beneath,
// the file itself without following a link (ELOOP) and without waiting, and checked on the
// opened descriptor (a folder is EISDIR, a pipe or device EINVAL).
UniqueFd open_file_beneath(const std::filesystem::path& path, const std::filesystem::path& beneath,
                           std::error_code& ec, std::filesystem::path* where = nullptr);

}  // namespace qrb::platform
