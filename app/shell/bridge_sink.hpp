#pragma once
// The collector's events go to the page through the bridge, in the order they were released.
#include <functional>

#include "desktop_notifier.hpp"
#include "host_bridge.hpp"
#include "qrb/appcore/attention.hpp"
#include "qrb/appcore/tray_model.hpp"
#include "qrb/ipc/backend_event.hpp"
#include "qrb/platform/clock.hpp"

namespace qrb::shell {

class BridgeSink final : public ipc::EventSink {
 public:
  // `tray_changed`: told of a batch that changes what the tray shows.
  BridgeSink(HostBridge& bridge, appcore::NotifyThrottle& throttle, std::function<bool()> window_in_front,
             std::function<void()> tray_changed)
      : bridge_(bridge),
        throttle_(throttle),
        in_front_(std::move(window_in_front)),
        tray_changed_(std::move(tray_changed)) {}
  bool emit(std::string_view event_name, const std::string& payload_json) override {
    bridge_.emit_event(std::string(event_name), payload_json);
    return true;
  }
  // Faults raised while the window is out of sight become desktop notifications; a status change
  // refreshes the tray.
  void notify_faults(const std::vector<ipc::BackendEvent>& batch) override {
    appcore::notify_faults(throttle_, batch,
                           {in_front_, show_desktop_notification, &platform::system_clock()});
    if (tray_changed_ && appcore::batch_changes_tray(batch)) tray_changed_();
  }

 private:
  HostBridge& bridge_;
  appcore::NotifyThrottle& throttle_;
  std::function<bool()> in_front_;
  std::function<void()> tray_changed_;
};

}  // namespace qrb::shell
