#pragma once
// Clearing away what an interrupted run left in the home: the atomic writer's temporary files,
// and instance folders whose profile was never put in place, with their secrets.
#include <filesystem>
#include <vector>

#include "qrb/config/config_store.hpp"

namespace qrb::config {

// Removes, logging each on standard error, only files and folders of these kinds; links are
// never followed, and nothing else in the home is touched. When instances is no real folder of
// the home, nothing at all is removed (one line says so); a secret whose instance folder is
// missing stays (one line each). Only for the holder of the
// home's lock: another program's write under way would look just like a leftover. Returns what
// was removed.
std::vector<fs::path> sweep_leftovers(const ConfigStore& store);

}  // namespace qrb::config
