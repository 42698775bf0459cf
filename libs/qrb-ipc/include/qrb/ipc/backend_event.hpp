#pragma once
// What the backend notices on its own and pushes to the window: the four event kinds under
// "quorbel://event", the download progress under "quorbel://kernel-progress", and the sink the
// application shell implements to receive both.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/config/fields.hpp"
#include "qrb/ipc/api_instance_views.hpp"
#include "qrb/ipc/api_metrics.hpp"
#include "qrb/kernel/download.hpp"
#include "qrb/rpc/records.hpp"

namespace qrb::ipc {

inline constexpr std::string_view kEventName = "quorbel://event";
inline constexpr std::string_view kKernelProgressName = "quorbel://kernel-progress";

struct InstanceEvent {
  InstanceView view;
};
struct TopologyEvent {
  std::string id;
  rpc::TopologyDiff diff;
};
struct MetricsEvent {
  MetricsTick sample;
};
struct FaultEvent {
  std::string id;
  config::ApiError error;
};

// The variants in wire order; `kind` is the variant's name.
struct BackendEvent {
  std::variant<InstanceEvent, TopologyEvent, MetricsEvent, FaultEvent> body;

  std::string_view kind() const;
  // The instance the event concerns (the coalescing key beside the kind).
  const std::string& instance_id() const;
};

BackendEvent instance_event(InstanceView view);
BackendEvent topology_event(std::string id, rpc::TopologyDiff diff);
BackendEvent metrics_event(MetricsTick tick);
BackendEvent fault_event(std::string id, config::ApiError error);

// {"kind":"instance","view":{…}} and so on: `kind` first, then the variant's members.
std::string to_json(const BackendEvent& event);

using kernel::KernelProgress;
// {"stage":…,"downloaded":…,"total":…,"percent":…}; a percent that is not finite is null.
std::string to_json(const KernelProgress& progress);

// Where released events go; the application shell implements it (the window, the tray's
// notifications). Called from the collector's thread and from download tasks, never with the
// backend lock held; an implementation hands the work over to its own thread as it needs.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends one named event with its JSON payload to every page; false when it could not.
  virtual bool emit(std::string_view event_name, const std::string& payload_json) = 0;
  // Sees each released batch before its events are emitted (desktop notifications of faults).
  virtual void notify_faults(const std::vector<BackendEvent>& batch) { (void)batch; }
};

// Hands a released batch to the sink's notifications, then emits each event in order; a
// failing emit (or one that throws) is skipped and the rest still go out.
void forward_events(EventSink& sink, const std::vector<BackendEvent>& batch);

// The progress callback of a download run through the command table: every report becomes
// one "quorbel://kernel-progress" emit; failures are ignored.
kernel::ProgressCallback kernel_progress_emitter(EventSink& sink);

}  // namespace qrb::ipc

QRB_FIELDS(qrb::ipc::InstanceEvent, field("view", &qrb::ipc::InstanceEvent::view));
QRB_FIELDS(qrb::ipc::TopologyEvent, field("id", &qrb::ipc::TopologyEvent::id),
           field("diff", &qrb::ipc::TopologyEvent::diff));
QRB_FIELDS(qrb::ipc::MetricsEvent, field("sample", &qrb::ipc::MetricsEvent::sample));
QRB_FIELDS(qrb::ipc::FaultEvent, field("id", &qrb::ipc::FaultEvent::id),
           field("error", &qrb::ipc::FaultEvent::error));
