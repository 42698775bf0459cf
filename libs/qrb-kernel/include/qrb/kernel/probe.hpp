#pragma once
// What a kernel accepts (the long flags of its --help) and what version it reports (-V).
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/kernel/kernel_store.hpp"
#include "qrb/kernel/probe_runner.hpp"

namespace qrb::kernel {

inline constexpr std::string_view kCapFile = "cap.txt";

// Long flags in ascending byte order, without duplicates.
using CapabilitySet = std::set<std::string>;

CapabilitySet parse_long_flags(std::string_view text);

// Runs the entry's core with --help, then rewrites cap.txt and the manifest's capabilities.
KernelResult<CapabilitySet> probe_capabilities(const KernelStore& store, std::string_view version,
                                               ProbeRunner& runner);

CapabilitySet capability_set(const InstalledKernel& kernel);
std::vector<std::string> capability_list(const CapabilitySet& set);

bool supports_disable_env_parsing(const CapabilitySet& set);
bool supports_rpc_portal_whitelist(const CapabilitySet& set);
bool supports_dev_name(const CapabilitySet& set);

// Runs a core program with -V and reads the version it names.
KernelResult<std::string> probe_version(const fs::path& core, ProbeRunner& runner);
std::optional<std::string> parse_version_output(std::string_view text);

}  // namespace qrb::kernel
