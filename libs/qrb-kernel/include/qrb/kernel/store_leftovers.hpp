#pragma once
// What an interrupted install or download leaves behind, known by the names this program gives
// it, and the start-up sweep that clears it away.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/kernel/kernel_store.hpp"

namespace qrb::kernel {

// ".<entry>.<what>-<16 lower-case hex>": the folder an install builds (what "new") or an
// entry swapped aside (what "old") in beside the store's entries.
std::string staging_folder_name(std::string_view entry, std::string_view what, std::string_view salt_hex);
bool is_staging_folder_name(std::string_view name);

// The pid in a download folder's or its lock file's name ("quorbel-dl-<pid>-<version>[.lock]");
// 0 when the name is not one of them.
long download_leftover_pid(std::string_view name);

// Clears the store, logging each step on standard error. An entry a replace moved aside (whole,
// with its manifest) goes back when its place is still empty (also where renames refuse flags);
// then staging folders go, except one moved aside, with its manifest, whose place is still empty.
// Version folders without a manifest are left alone: installs are staged, so such a folder is
// none of ours. Links are never followed; a linked store holds nothing to sweep. Only for the
// holder of the home's lock. Returns what was removed.
std::vector<fs::path> sweep_store_leftovers(const KernelStore& store);

// Removes, logging each, the download folders and lock files in `temp` (the transfers' private
// folder, held open) of processes that no longer run; those of a running process stay.
std::vector<fs::path> sweep_download_leftovers(const platform::HeldDir& temp);
// The same with the folder opened as given.
std::vector<fs::path> sweep_download_leftovers(const fs::path& temp);

}  // namespace qrb::kernel
