#pragma once
// The backend state as the kernel operations see it: instance usage and the timeline.
#include "qrb/instance/manager_error.hpp"
#include "qrb/ipc/backend_state.hpp"
#include "qrb/ipc/event_stream.hpp"
#include "qrb/kernel/kernel_backend.hpp"

namespace qrb::ipc {

// Kernel entries carry no instance id.
class TimelineKernelEvents final : public kernel::KernelEventSink {
 public:
  explicit TimelineKernelEvents(BackendState& s) : s_(s) {}
  void record(std::string_view level, std::string_view kind, std::string_view instance_name,
              std::string text) override {
    record_event(s_.home(), level, kind, std::nullopt, instance_name, std::move(text), s_.clock());
  }

 private:
  BackendState& s_;
};

class ManagerKernelUsage final : public kernel::InstanceKernelUsage {
 public:
  explicit ManagerKernelUsage(BackendState& s) : s_(s) {}
  Result<std::vector<kernel::InstanceKernelRef>, config::ApiError> load_instance_configs() override {
    auto all = s_.manager->load_instance_configs();
    if (!all) return fail(instance::instance_error_to_api(std::move(all).error()));
    std::vector<kernel::InstanceKernelRef> refs;
    refs.reserve(all->size());
    for (auto& c : *all) refs.push_back({std::move(c.id), std::move(c.kernel_version), std::move(c.name)});
    return refs;
  }
  bool is_running(std::string_view id) override { return s_.manager->is_running(id); }

 private:
  BackendState& s_;
};

// Everything a kernel operation needs, built over the state (the caller decides the locking).
struct KernelSide {
  explicit KernelSide(BackendState& s)
      : usage(s), events(s), backend{s.store, usage, events, *s.runtime.probes} {}
  ManagerKernelUsage usage;
  TimelineKernelEvents events;
  kernel::KernelBackend backend;
};

}  // namespace qrb::ipc
