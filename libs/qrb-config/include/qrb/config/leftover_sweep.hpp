#pragma once
// Clearing away what an interrupted run left in the home: the atomic writer's temporary files,
// instance folders whose profile was never put in place, and secrets of no instance.
#include <filesystem>
#include <vector>

#include "qrb/config/config_store.hpp"

namespace qrb::config {

// Removes, logging each on standard error, only files and folders of these three kinds; links
// are never followed, and nothing else in the home is touched. Only for the holder of the
// home's lock: another program's write under way would look just like a leftover. Returns what
// was removed.
std::vector<fs::path> sweep_leftovers(const ConfigStore& store);

}  // namespace qrb::config
