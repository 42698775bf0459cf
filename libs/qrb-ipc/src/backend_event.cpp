/*
 * Builds the backend's events, turns them into JSON with a leading kind member and hands them to
 * an event sink. The event body is a variant whose active alternative decides the kind text, the
 * instance id and the members written. Delivery is best effort: exceptions derived from
 * std::exception stop at the forwarding functions instead of reaching the caller.
 */
#include "qrb/ipc/backend_event.hpp"

#include <cstdio>
#include <exception>

#include "qrb/config/json_codec.hpp"

namespace qrb::ipc {
namespace {

template <class V>
std::string tagged(std::string_view kind, const V& variant) {
  // The variant's own object with `kind` put in front of its members.
  const std::string body = config::to_json_compact(variant);
  // Splices text instead of building a tree: kind fault with body {"id":"a"} gives
  // {"kind":"fault","id":"a"}. A body of {} has size 2, so no comma is added and its closing brace
  // ends the object.
  std::string out = "{\"kind\":";
  config::append_json_string(out, kind);
  if (body.size() > 2) out.push_back(',');
  out.append(body, 1, std::string::npos);
  return out;
}

}  // namespace

std::string_view BackendEvent::kind() const {
  // Indexed by the variant's active alternative, so the names must stay in the order of the
  // alternatives of body.
  static constexpr std::string_view kNames[] = {"instance", "topology", "metrics", "fault"};
  return kNames[body.index()];
}

// The reference points into the event itself and is valid only while that event lives unchanged.
const std::string& BackendEvent::instance_id() const {
  return std::visit(
      [](const auto& e) -> const std::string& {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, InstanceEvent>)
          return e.view.id;
        else if constexpr (std::is_same_v<E, MetricsEvent>)
          return e.sample.id;
        else
          return e.id;
      },
      body);
}

BackendEvent instance_event(InstanceView view) { return {InstanceEvent{std::move(view)}}; }
BackendEvent topology_event(std::string id, rpc::TopologyDiff diff) {
  return {TopologyEvent{std::move(id), std::move(diff)}};
}
BackendEvent metrics_event(MetricsTick tick) { return {MetricsEvent{std::move(tick)}}; }
BackendEvent fault_event(std::string id, config::ApiError error) {
  return {FaultEvent{std::move(id), std::move(error)}};
}

std::string to_json(const BackendEvent& event) {
  return std::visit([&](const auto& e) { return tagged(event.kind(), e); }, event.body);
}

std::string to_json(const KernelProgress& progress) { return config::to_json_compact(progress); }

// Faults are announced for the whole batch before the first emit, and events then go out in batch
// order. Every emit has its own try block, so one failure does not drop the events behind it.
void forward_events(EventSink& sink, const std::vector<BackendEvent>& batch) {
  if (batch.empty()) return;
  try {
    sink.notify_faults(batch);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[quorbel] notify_faults: %s\n", e.what());
  }
  for (const auto& event : batch) {
    try {
      (void)sink.emit(kEventName, to_json(event));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[quorbel] emit %s: %s\n", std::string(kEventName).c_str(), e.what());
    }
  }
}

// The callback keeps a reference to the sink, so the sink must outlive it.
kernel::ProgressCallback kernel_progress_emitter(EventSink& sink) {
  return [&sink](KernelProgress p) {
    try {
      (void)sink.emit(kKernelProgressName, to_json(p));
    } catch (const std::exception&) {
      // A window that is gone must not stop the download.
    }
  };
}

}  // namespace qrb::ipc
