#pragma once
// The collector's events go to the page through the bridge, in the order they were released.
#include "host_bridge.hpp"
#include "qrb/ipc/backend_event.hpp"

namespace qrb::shell {

class BridgeSink final : public ipc::EventSink {
 public:
  explicit BridgeSink(HostBridge& bridge) : bridge_(bridge) {}
  bool emit(std::string_view event_name, const std::string& payload_json) override {
    bridge_.emit_event(std::string(event_name), payload_json);
    return true;
  }

 private:
  HostBridge& bridge_;
};

}  // namespace qrb::shell
