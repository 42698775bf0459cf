#pragma once
// The start time of a kernel whose pid is recorded in the profile. A pid alone may name an
// unrelated process once the kernel is gone and the number is reused; the pair does not.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/config_store.hpp"

namespace qrb::instance {

struct KernelStamp {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;  // clock ticks since boot, from /proc/<pid>/stat
};

// instances/<id>/kernel.pid, written atomically next to the profile that records the pid.
config::StoreResult<void> record_kernel_stamp(const config::ConfigStore& store, std::string_view id,
                                              KernelStamp stamp);
std::optional<KernelStamp> read_kernel_stamp(const config::ConfigStore& store, std::string_view id);
void forget_kernel_stamp(const config::ConfigStore& store, std::string_view id);

// `pid` is alive and is the very process recorded for the instance.
bool is_recorded_kernel(const config::ConfigStore& store, std::string_view id, std::uint32_t pid);

// The instances whose profile records a kernel that still runs as the recorded process, sorted.
// Only the profiles of folders whose stamp names a living process are read, so the cost follows
// the running kernels, not the stored instances. The folders named in `skip` (sorted: kernels the
// caller supervises anyway) are not read and not answered.
std::vector<std::string> recorded_kernel_ids(const config::ConfigStore& store,
                                             const std::vector<std::string>& skip = {});

// The same answer, looking only at the folders named in `candidates`: while the home is held by
// one backend, no kernel of an earlier run can appear after the first listing, so later passes
// need only check that those it found still run.
std::vector<std::string> recorded_kernel_ids_among(const config::ConfigStore& store,
                                                   const std::vector<std::string>& candidates,
                                                   const std::vector<std::string>& skip = {});

}  // namespace qrb::instance
