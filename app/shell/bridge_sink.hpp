#pragma once
// The collector's events go to the page through the bridge, in the order they were released.
#include <functional>

#include "desktop_notifier.hpp"
#include "host_bridge.hpp"
#include "qrb/appcore/attention.hpp"
#include "qrb/ipc/backend_event.hpp"
#include "qrb/platform/clock.hpp"

namespace qrb::shell {

class BridgeSink final : public ipc::EventSink {
 public:
  BridgeSink(HostBridge& bridge, appcore::NotifyThrottle& throttle, std::function<bool()> window_in_front)
      : bridge_(bridge), throttle_(throttle), in_front_(std::move(window_in_front)) {}
  bool emit(std::string_view event_name, const std::string& payload_json) override {
    bridge_.emit_event(std::string(event_name), payload_json);
    return true;
  }
  // Faults raised while the window is out of sight become desktop notifications.
  void notify_faults(const std::vector<ipc::BackendEvent>& batch) override {
    appcore::notify_faults(throttle_, batch,
                           {in_front_, show_desktop_notification, &platform::system_clock()});
  }

 private:
  HostBridge& bridge_;
  appcore::NotifyThrottle& throttle_;
  std::function<bool()> in_front_;
};

}  // namespace qrb::shell
