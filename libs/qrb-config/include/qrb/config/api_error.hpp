#pragma once
// The error record every backend operation answers with, and the catalogue of fault kinds.
#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "qrb/config/fields.hpp"
#include "qrb/config/text.hpp"

namespace qrb::config {

enum class ErrorKind {
  KernelMissing,
  KernelNotExecutable,
  KernelProbeFailed,
  KernelChecksumMismatch,
  KernelUnsupported,
  KernelDownloadFailed,
  LaunchFailed,
  PortConflict,
  CrashLoop,
  SubnetConflict,
  ConfigInvalid,
  SecretUnavailable,
  RpcUnreachable,
  PermissionRequired,
  TunDriverMissing,
  TunNameInUse,
};

struct ErrorCatalogueRow {
  std::string_view code;
  std::string_view message;
  std::string_view hint;
};

// One table, indexed by the kind's ordinal; the notifications read the same rows.
const std::array<ErrorCatalogueRow, 16>& error_catalogue();

std::string_view error_kind_code(ErrorKind kind);
std::string_view error_kind_message(ErrorKind kind);
std::string_view error_kind_hint(ErrorKind kind);

struct ApiError {
  std::string code;
  std::string message;
  std::string hint;
  std::optional<std::string> detail;

  // `new` is a keyword here, so the plain constructor is `make`.
  static ApiError make(std::string_view code, std::string_view message, std::string_view hint);
  static ApiError from_kind(ErrorKind kind);
  static ApiError internal();
  static ApiError internal_with_detail(std::string_view detail);

  // Sets the detail unless the text is empty after trimming white space; the text is kept as given.
  ApiError with_detail(std::string detail) &&;
  ApiError with_detail(std::string detail) const&;

  // "{code} {message} — {hint}"; the detail is never shown here.
  std::string to_string() const;
  // {"code":…,"message":…,"hint":…[,"detail":…]}
  std::string to_json() const;

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

ApiError backend_internal_error(std::string detail);

std::ostream& operator<<(std::ostream& os, const ApiError& e);

}  // namespace qrb::config

QRB_ENUM_NAMES(qrb::config::ErrorKind, "kernel_missing", "kernel_not_executable", "kernel_probe_failed",
               "kernel_checksum_mismatch", "kernel_unsupported", "kernel_download_failed", "launch_failed",
               "port_conflict", "crash_loop", "subnet_conflict", "config_invalid", "secret_unavailable",
               "rpc_unreachable", "permission_required", "tun_driver_missing", "tun_name_in_use");

QRB_FIELDS(qrb::config::ApiError, field("code", &ApiError::code), field("message", &ApiError::message),
           field("hint", &ApiError::hint), field("detail", &ApiError::detail, kDefaulted));
