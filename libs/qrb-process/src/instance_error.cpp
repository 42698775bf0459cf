/*
 * Builds the error values of this layer and turns them into message text. Each factory sets a kind
 * and fills only what to_string reads for that kind: a nested error in the payload, a path with
 * its text, a text alone, or a timeout. Kind and payload must change together, because std::get
 * throws when the payload holds another alternative than the kind promises.
 */
#include "qrb/process/instance_error.hpp"

#include "qrb/platform/fs.hpp"

namespace qrb::process {

InstanceError InstanceError::store(config::StoreError e) {
  InstanceError r(Kind::Store);
  r.payload_ = std::move(e);
  return r;
}

InstanceError InstanceError::kernel(kernel::KernelError e) {
  InstanceError r(Kind::Kernel);
  r.payload_ = std::move(e);
  return r;
}

InstanceError InstanceError::process(ProcessError e) {
  InstanceError r(Kind::Process);
  r.payload_ = std::move(e);
  return r;
}

// The code is turned into text here, so both io forms store the same thing and the numeric code is
// not kept.
InstanceError InstanceError::io(const std::filesystem::path& path, const std::error_code& ec) {
  return io(path, platform::error_text(ec));
}

InstanceError InstanceError::io(const std::filesystem::path& path, std::string error_text) {
  InstanceError r(Kind::Io);
  r.path_ = platform::display_path(path);
  r.text_ = std::move(error_text);
  return r;
}

InstanceError InstanceError::no_free_port() { return InstanceError(Kind::NoFreePort); }

InstanceError InstanceError::spawn(std::string error_text) {
  InstanceError r(Kind::Spawn);
  r.text_ = std::move(error_text);
  return r;
}

InstanceError InstanceError::log_file(const std::filesystem::path& path, const std::error_code& ec) {
  InstanceError r(Kind::LogFile);
  r.path_ = platform::display_path(path);
  r.text_ = platform::error_text(ec);
  return r;
}

// wait_then_kill passes the caller's grace period, without its further wait after the kill: a
// limit of 5000 reads "within 5000ms" although about 7 seconds have passed.
InstanceError InstanceError::stop_timeout(std::uint64_t ms) {
  InstanceError r(Kind::StopTimeout);
  r.timeout_ms_ = ms;
  return r;
}

std::string InstanceError::to_string() const {
  switch (kind_) {
    case Kind::Store:
      return std::get<config::StoreError>(payload_).to_string();
    case Kind::Kernel:
      return std::get<kernel::KernelError>(payload_).to_string();
    case Kind::Process:
      return std::get<ProcessError>(payload_).to_string();
    case Kind::Io:
      return "io error at " + path_ + ": " + text_;
    case Kind::NoFreePort:
      return "no free port available in the scanned range (E2002)";
    case Kind::Spawn:
      return "failed to spawn easytier-core: " + text_;
    case Kind::LogFile:
      return "failed to open log file " + path_ + ": " + text_;
    case Kind::StopTimeout:
      return "process did not exit within " + std::to_string(timeout_ms_) + "ms";
  }
  // Reached only when kind_ holds a value that no case names.
  return {};
}

std::ostream& operator<<(std::ostream& os, const InstanceError& e) { return os << e.to_string(); }

}  // namespace qrb::process
