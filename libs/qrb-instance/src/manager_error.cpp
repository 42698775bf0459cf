/*
 * Turns a ManagerError into the forms its callers need: a text, an ErrorKind or an ApiError.
 * fault_kind reduces an error to one kind, with kernel_kind and launch_kind deciding for the
 * wrapped ones. instance_error_to_api builds on it for kernel and instance errors, while the other
 * variants are converted on their own. The variant decides which payload is read, so the two must
 * agree.
 */
#include "qrb/instance/manager_error.hpp"

#include "qrb/config/store_error_api.hpp"

namespace qrb::instance {

using config::ApiError;
using config::ErrorKind;
using kernel::KernelError;

namespace {

ErrorKind kernel_kind(const KernelError& e) {
  switch (e.kind()) {
    case KernelError::Kind::NotInstalled:
      return ErrorKind::KernelMissing;
    case KernelError::Kind::InvalidVersion:
    case KernelError::Kind::BinaryNotFound:
      return ErrorKind::KernelNotExecutable;
    case KernelError::Kind::Probe:
      return ErrorKind::KernelProbeFailed;
    case KernelError::Kind::ChecksumMismatch:
    case KernelError::Kind::Corrupted:
      return ErrorKind::KernelChecksumMismatch;
    // Inside a manager error a download failure is not E1006: the kernel is simply unusable.
    case KernelError::Kind::Manifest:
    case KernelError::Kind::Io:
    case KernelError::Kind::Download:
    case KernelError::Kind::Store:
      return ErrorKind::KernelUnsupported;
  }
  // The switch has no default, so a compiler can warn when a new kind is left out; a value that
  // matches no case ends here.
  return ErrorKind::KernelUnsupported;
}

ErrorKind launch_kind(const InstanceError& e) {
  switch (e.kind()) {
    case InstanceError::Kind::Process:
      return ErrorKind::PermissionRequired;
    case InstanceError::Kind::NoFreePort:
      return ErrorKind::PortConflict;
    // Kinds added to InstanceError later land here without a warning.
    default:
      return ErrorKind::LaunchFailed;
  }
}

}  // namespace

ManagerError ManagerError::kind(ErrorKind kind, std::string message) {
  ManagerError e(Variant::Kind, std::move(message));
  e.kind_ = kind;
  return e;
}

const std::string& ManagerError::text() const {
  // Returned by reference when the payload holds no string, so it has to outlive the call.
  static const std::string kNone;
  const auto* s = std::get_if<std::string>(&payload_);
  return s ? *s : kNone;
}

std::string ManagerError::to_string() const {
  switch (variant_) {
    case Variant::Store:
      return store_error()->to_string();
    case Variant::Kernel:
      return kernel_error()->to_string();
    case Variant::Instance:
      return instance_error()->to_string();
    case Variant::NotRunning:
      return "instance `" + text() + "` is not running";
    case Variant::AlreadyRunning:
      return "instance `" + text() + "` is already running";
    case Variant::NotFound:
      return "instance `" + text() + "` not found";
    case Variant::Kind:
    case Variant::Internal:
      return text();
  }
  return {};
}

std::ostream& operator<<(std::ostream& os, const ManagerError& e) { return os << e.to_string(); }

ErrorKind fault_kind(const ManagerError& e) {
  switch (e.variant()) {
    case ManagerError::Variant::Store:
      return e.store_error()->kind() == config::StoreError::Kind::SecretUnresolved
                 ? ErrorKind::SecretUnavailable
                 : ErrorKind::ConfigInvalid;
    case ManagerError::Variant::Kernel:
      return kernel_kind(*e.kernel_error());
    case ManagerError::Variant::Instance:
      return launch_kind(*e.instance_error());
    case ManagerError::Variant::Kind:
      return e.error_kind();
    // NotRunning, AlreadyRunning, NotFound and Internal have no kind of their own here and count
    // as a failed launch.
    default:
      return ErrorKind::LaunchFailed;
  }
}

ApiError instance_error_to_api(ManagerError e) {
  switch (e.variant()) {
    case ManagerError::Variant::Store:
      // Store errors do not go through fault_kind, which would flatten them to one of two kinds.
      return config::store_error_to_api(*e.store_error());
    case ManagerError::Variant::Kernel:
    case ManagerError::Variant::Instance:
      return ApiError::from_kind(fault_kind(e)).with_detail(e.to_string());
    case ManagerError::Variant::NotRunning:
      // The message and hint are fixed for this case and the two below; the text naming the
      // instance travels in the detail.
      return ApiError::make("B1002", "实例未在运行", "先启动实例").with_detail(e.to_string());
    case ManagerError::Variant::AlreadyRunning:
      return ApiError::make("B1003", "实例已在运行", "无需重复启动").with_detail(e.to_string());
    case ManagerError::Variant::NotFound:
      return ApiError::make("B1004", "找不到该实例", "刷新列表后重试").with_detail(e.to_string());
    case ManagerError::Variant::Kind:
      return ApiError::from_kind(e.error_kind()).with_detail(e.text());
    case ManagerError::Variant::Internal:
      return ApiError::internal_with_detail(e.text());
  }
  return ApiError::internal();
}

}  // namespace qrb::instance
