#pragma once
// Desktop notifications for instances in trouble while the window is out of sight: which events
// notify, their title and body, and the 300 s throttle per instance and error code.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/ipc/backend_event.hpp"
#include "qrb/platform/clock.hpp"

namespace qrb::appcore {

inline constexpr std::int64_t kNotifyAgainAfterMs = 300'000;

class NotifyThrottle {
 public:
  // True when `key` was not notified within the last 300 s; records it then and forgets the
  // keys that are 300 s old or more.
  bool admit(const std::string& key, std::int64_t now_monotonic_ms);
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::int64_t> last_;
};

struct Attention {
  std::string instance_id;
  std::optional<std::string> name;
  config::ErrorKind kind;
};

// The catalogue kind of a code: exactly one of the 16 codes, else nothing.
std::optional<config::ErrorKind> kind_of_code(std::string_view code);

// In batch order: instance events whose status carries a fault, fault events with a catalogue code.
std::vector<Attention> attention_in(const std::vector<ipc::BackendEvent>& batch);

struct NotificationText {
  std::string title;
  std::string body;
};
NotificationText notification_text(const std::optional<std::string>& name, config::ErrorKind kind);

struct AttentionDeps {
  std::function<bool()> window_in_front;  // visible and not minimised
  // Shows one notification; the error is the facility's description.
  std::function<std::optional<std::string>(const NotificationText&)> show;
  platform::Clock* clock = nullptr;
};

void notify_faults(NotifyThrottle& throttle, const std::vector<ipc::BackendEvent>& batch,
                   const AttentionDeps& deps);

}  // namespace qrb::appcore
