#pragma once
// Runs a kernel program for a probe: argv only, no shell, stdin empty, both outputs captured,
// and a time limit after which the program and everything it started are killed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qrb/platform/result.hpp"

namespace qrb::kernel {

// Long enough for a slow first start, short enough that a hung kernel cannot hold the backend.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{5000};

struct ProbeOutput {
  int exit_code = 0;  // a death by signal counts as 128 + the signal
  std::string out;    // raw bytes
  std::string err;
};

struct ProbeRunError {
  enum class Kind { StartFailed, TimedOut };
  Kind kind = Kind::StartFailed;
  std::string os_error;       // StartFailed: the operating system's text
  std::int64_t limit_ms = 0;  // TimedOut: the limit that was hit
};

class ProbeRunner {
 public:
  virtual ~ProbeRunner() = default;
  virtual Result<ProbeOutput, ProbeRunError> run(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args) = 0;
};

class SpawnProbeRunner final : public ProbeRunner {
 public:
  explicit SpawnProbeRunner(std::chrono::milliseconds limit = kProbeTimeLimit) : limit_(limit) {}
  Result<ProbeOutput, ProbeRunError> run(const std::filesystem::path& program,
                                         const std::vector<std::string>& args) override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace qrb::kernel
