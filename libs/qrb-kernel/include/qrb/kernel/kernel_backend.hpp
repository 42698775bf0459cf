#pragma once
// What the kernel operations need of the rest of the backend, handed in by whoever holds the
// backend state, so the operations run (and are tested) without it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/kernel/kernel_store.hpp"
#include "qrb/kernel/probe_runner.hpp"

namespace qrb::kernel {

// The kernel version an instance profile names, exactly as stored.
struct InstanceKernelRef {
  std::string id;
  std::string kernel_version;
  std::string name;  // what the kernel views show; the id stays for the removal check
};

// The instance side: stored profiles (errors already mapped for the interface) and which run.
class InstanceKernelUsage {
 public:
  virtual ~InstanceKernelUsage() = default;
  virtual Result<std::vector<InstanceKernelRef>, config::ApiError> load_instance_configs() = 0;
  virtual bool is_running(std::string_view id) = 0;
};

// The event timeline; entries written here carry no instance id. A failed write is the sink's
// own business and never fails an operation.
class KernelEventSink {
 public:
  virtual ~KernelEventSink() = default;
  virtual void record(std::string_view level, std::string_view kind, std::string_view instance_name,
                      std::string text) = 0;
};

// Runs a step with the backend's lock held (for the operations that otherwise run without it),
// or with it released (a probe's wait on a kernel program), as the holder of the lock decides.
using LockedSteps = std::function<void(const std::function<void()>&)>;
using ReleasedWait = std::function<void(const std::function<void()>&)>;

struct KernelBackend {
  const config::ConfigStore& store;
  InstanceKernelUsage& instances;
  KernelEventSink& events;
  ProbeRunner& runner;

  KernelStore kernels() const { return KernelStore(store.kernels_dir()); }
};

}  // namespace qrb::kernel
