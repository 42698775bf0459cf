#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus; a missing
// service is a failure the caller prints, never fatal.
#include <optional>
#include <string>

#include "qrb/appcore/attention.hpp"

namespace qrb::shell {

// Shows one notification; the error's description when it could not be shown.
std::optional<std::string> show_desktop_notification(const appcore::NotificationText& text);

}  // namespace qrb::shell
