#pragma once
// The error of every instance-manager operation, and the fault kind a failed start or stop
// leaves on the instance's status.
#include <ostream>
#include <string>
#include <variant>

#include "qrb/config/api_error.hpp"
#include "qrb/config/store_error.hpp"
#include "qrb/kernel/kernel_error.hpp"
#include "qrb/process/instance_error.hpp"

namespace qrb::instance {

using process::InstanceError;

class ManagerError {
 public:
  enum class Variant { Store, Kernel, Instance, NotRunning, AlreadyRunning, NotFound, Kind, Internal };

  static ManagerError store(config::StoreError e) { return ManagerError(Variant::Store, std::move(e)); }
  static ManagerError kernel(kernel::KernelError e) { return ManagerError(Variant::Kernel, std::move(e)); }
  static ManagerError instance(InstanceError e) { return ManagerError(Variant::Instance, std::move(e)); }
  static ManagerError not_running(std::string id) { return ManagerError(Variant::NotRunning, std::move(id)); }
  static ManagerError already_running(std::string id) {
    return ManagerError(Variant::AlreadyRunning, std::move(id));
  }
  static ManagerError not_found(std::string id) { return ManagerError(Variant::NotFound, std::move(id)); }
  static ManagerError kind(config::ErrorKind kind, std::string message);
  static ManagerError internal(std::string message) {
    return ManagerError(Variant::Internal, std::move(message));
  }

  Variant variant() const { return variant_; }
  const config::StoreError* store_error() const { return std::get_if<config::StoreError>(&payload_); }
  const kernel::KernelError* kernel_error() const { return std::get_if<kernel::KernelError>(&payload_); }
  const InstanceError* instance_error() const { return std::get_if<InstanceError>(&payload_); }
  // NotRunning, AlreadyRunning, NotFound: the id; Kind, Internal: the message.
  const std::string& text() const;
  config::ErrorKind error_kind() const { return kind_; }

  std::string to_string() const;

 private:
  template <class P>
  ManagerError(Variant v, P payload) : variant_(v), payload_(std::move(payload)) {}

  Variant variant_;
  std::variant<std::string, config::StoreError, kernel::KernelError, InstanceError> payload_;
  config::ErrorKind kind_ = config::ErrorKind::LaunchFailed;
};

std::ostream& operator<<(std::ostream& os, const ManagerError& e);

// The fault kind of a failed start or stop.
config::ErrorKind fault_kind(const ManagerError& error);

// The record every instance command answers with.
config::ApiError instance_error_to_api(ManagerError error);

}  // namespace qrb::instance
