#pragma once
// What a transfer takes from its surroundings, handed in so tests can replace each part.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "qrb/kernel/kernel_error.hpp"
#include "qrb/kernel/transfer_runner.hpp"
#include "qrb/platform/clock.hpp"
#include "qrb/platform/env.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::kernel {

// The value of an environment variable when it is set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

struct TransferContext {
  TransferRunner& runner;
  const platform::Clock& clock;
  EnvLookup env = platform::env_var;
};

// The private per-user temporary folder, created if needed (`Io` when refused).
// Held open: every step of a transfer works relative to the folder that was checked.
KernelResult<platform::HeldDir> transfer_folder(const TransferContext& ctx);

}  // namespace qrb::kernel
