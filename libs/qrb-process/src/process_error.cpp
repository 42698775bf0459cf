/*
 * Turns a ProcessError into message text: the kind picks the prefix and text_ adds the detail,
 * except for ElevationRequired, whose message is fixed and ignores text_.
 */
#include "qrb/process/process_error.hpp"

namespace qrb::process {

std::string ProcessError::to_string() const {
  switch (kind_) {
    case Kind::ElevationRequired:
      return "this operation requires administrator privileges (E5001)";
    case Kind::JobObject:
      return "process group error: " + text_;
    case Kind::Elevation:
      return "elevation failed: " + text_;
    case Kind::Autostart:
      return "autostart error: " + text_;
    case Kind::OpenService:
      return "open service error: " + text_;
    case Kind::Firewall:
      return "firewall error: " + text_;
    case Kind::Archive:
      return "archive error: " + text_;
    case Kind::Unsupported:
      return "unsupported on this platform: " + text_;
  }
  // An empty string results only for a kind_ value outside the cases above.
  return {};
}

std::ostream& operator<<(std::ostream& os, const ProcessError& e) { return os << e.to_string(); }

}  // namespace qrb::process
