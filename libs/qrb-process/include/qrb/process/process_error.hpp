#pragma once
// The error of the process operations; the shell's autostart, service, firewall and archive
// operations report through the same type.
#include <ostream>
#include <string>

namespace qrb::process {

class ProcessError {
 public:
  enum class Kind {
    ElevationRequired,
    JobObject,
    Elevation,
    Autostart,
    OpenService,
    Firewall,
    Archive,
    Unsupported
  };

  static ProcessError elevation_required() { return ProcessError(Kind::ElevationRequired, {}); }
  // The kernel's process group (the counterpart of a kill-on-close job).
  static ProcessError job_object(std::string text) { return ProcessError(Kind::JobObject, std::move(text)); }
  // Starting an elevated copy through pkexec.
  static ProcessError elevation(std::string text) { return ProcessError(Kind::Elevation, std::move(text)); }
  static ProcessError autostart(std::string text) { return ProcessError(Kind::Autostart, std::move(text)); }
  static ProcessError open_service(std::string text) {
    return ProcessError(Kind::OpenService, std::move(text));
  }
  static ProcessError firewall(std::string text) { return ProcessError(Kind::Firewall, std::move(text)); }
  static ProcessError archive(std::string text) { return ProcessError(Kind::Archive, std::move(text)); }
  static ProcessError unsupported(std::string what) {
    return ProcessError(Kind::Unsupported, std::move(what));
  }

  Kind kind() const { return kind_; }
  // The payload text (empty for ElevationRequired).
  const std::string& detail() const { return text_; }
  std::string to_string() const;

  friend bool operator==(const ProcessError&, const ProcessError&) = default;

 private:
  ProcessError(Kind k, std::string text) : kind_(k), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

std::ostream& operator<<(std::ostream& os, const ProcessError& e);

}  // namespace qrb::process
