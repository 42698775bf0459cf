/*
 * Pins two translations of a ManagerError: instance_error_to_api, which yields the full record
 * with code and detail, and fault_kind, which yields only an ErrorKind. Both are table-driven,
 * with one row per error value and the expected result beside it. The two do not always agree on
 * the same error, so a changed mapping has to be checked against both tables.
 */
#include <gtest/gtest.h>

#include "qrb/instance/manager_error.hpp"

namespace qrb::instance {
namespace {

using config::ApiError;
using config::ErrorKind;
using config::StoreError;
using kernel::KernelError;
using process::ProcessError;

// Kernel errors are compared by code and detail text alone, the remaining errors by the whole
// ApiError record.
TEST(ErrorMapping, EveryManagerErrorHasItsRecord) {
  // The rows deduce to one initializer_list, so each pair must have the same type: a KernelError
  // and a string literal that decays to a pointer. Several errors share a code, for example a
  // checksum mismatch and a corrupted kernel both give E1004.
  const auto kernel_rows = {
      std::pair{KernelError::not_installed("2.6.4"), "E1001"},
      std::pair{KernelError::invalid_version("x"), "E1002"},
      std::pair{KernelError::binary_not_found("/k/core"), "E1002"},
      std::pair{KernelError::probe("/k/core", "no output"), "E1003"},
      std::pair{KernelError::checksum_mismatch("core", "aa", "bb"), "E1004"},
      std::pair{KernelError::corrupted("2.6.4", "core"), "E1004"},
      std::pair{KernelError::manifest("/k/manifest.json", "bad"), "E1005"},
      std::pair{KernelError::io("/k", "denied"), "E1005"},
      std::pair{KernelError::download("download", "timeout"), "E1005"},  // E1006 only for kernel commands
      std::pair{KernelError::store(StoreError::message("m")), "E1005"},
  };
  for (const auto& [k, code] : kernel_rows) {
    auto api = instance_error_to_api(ManagerError::kernel(k));
    EXPECT_EQ(api.code, code) << k;
    // The detail is the kernel error's own text, unchanged.
    EXPECT_EQ(api.detail, k.to_string());
  }

  // The array is not const because the loop moves each error out of its row. A missing instance
  // gives the same B1004 record whether the manager or the store reports it, while an unresolved
  // secret gives LaunchFailed when wrapped in an InstanceError and SecretUnavailable when it comes
  // as a store error.
  struct Case {
    ManagerError error;
    ApiError api;
  } cases[] = {
      {ManagerError::instance(InstanceError::no_free_port()),
       ApiError::from_kind(ErrorKind::PortConflict)
           .with_detail("no free port available in the scanned range (E2002)")},
      {ManagerError::instance(InstanceError::process(ProcessError::archive("x"))),
       ApiError::from_kind(ErrorKind::PermissionRequired).with_detail("archive error: x")},
      {ManagerError::instance(InstanceError::stop_timeout(1500)),
       ApiError::from_kind(ErrorKind::LaunchFailed).with_detail("process did not exit within 1500ms")},
      {ManagerError::instance(InstanceError::store(StoreError::secret_unresolved("dpapi:x", "gone"))),
       ApiError::from_kind(ErrorKind::LaunchFailed)
           .with_detail(StoreError::secret_unresolved("dpapi:x", "gone").to_string())},
      {ManagerError::not_running("a"),
       ApiError::make("B1002", "实例未在运行", "先启动实例").with_detail("instance `a` is not running")},
      {ManagerError::already_running("a"), ApiError::make("B1003", "实例已在运行", "无需重复启动")
                                               .with_detail("instance `a` is already running")},
      {ManagerError::not_found("a"),
       ApiError::make("B1004", "找不到该实例", "刷新列表后重试").with_detail("instance `a` not found")},
      {ManagerError::store(StoreError::instance_not_found("a")),
       ApiError::make("B1004", "找不到该实例", "刷新列表后重试").with_detail("instance `a` not found")},
      {ManagerError::store(StoreError::secret_unresolved("dpapi:a", "r")),
       ApiError::from_kind(ErrorKind::SecretUnavailable)
           .with_detail(StoreError::secret_unresolved("dpapi:a", "r").to_string())},
      {ManagerError::store(StoreError::invalid_field("listeners.tcp", "must be >= 1")),
       ApiError::from_kind(ErrorKind::ConfigInvalid)
           .with_detail("invalid field `listeners.tcp`: must be >= 1")},
      {ManagerError::kind(ErrorKind::KernelMissing, ""), ApiError::from_kind(ErrorKind::KernelMissing)},
      {ManagerError::kind(ErrorKind::TunNameInUse, "m"),
       ApiError::from_kind(ErrorKind::TunNameInUse).with_detail("m")},
      {ManagerError::internal("boom"), ApiError::internal_with_detail("boom")},
  };
  for (auto& c : cases) {
    // The text is taken first, since the next line moves the error away and a failure message
    // still needs it.
    auto text = c.error.to_string();
    EXPECT_EQ(instance_error_to_api(std::move(c.error)), c.api) << text;
  }
  // A detail of spaces alone is dropped like the empty one in the table.
  EXPECT_FALSE(instance_error_to_api(ManagerError::kind(ErrorKind::KernelMissing, "  ")).detail);
}

// Errors without a closer kind, such as not_running or internal, end as LaunchFailed. A store's
// instance_not_found gives ConfigInvalid here, although the manager's own not_found gives
// LaunchFailed; a failed download gives KernelUnsupported, although its API code above is E1005.
TEST(ErrorMapping, FaultKindsOfFailedStartsAndStops) {
  struct Case {
    ManagerError error;
    ErrorKind kind;
  } cases[] = {
      {ManagerError::store(StoreError::secret_unresolved("r", "x")), ErrorKind::SecretUnavailable},
      {ManagerError::store(StoreError::instance_not_found("a")), ErrorKind::ConfigInvalid},
      {ManagerError::kernel(KernelError::not_installed("v")), ErrorKind::KernelMissing},
      {ManagerError::kernel(KernelError::corrupted("v", "cli")), ErrorKind::KernelChecksumMismatch},
      {ManagerError::kernel(KernelError::download("extract", "x")), ErrorKind::KernelUnsupported},
      {ManagerError::instance(InstanceError::process(ProcessError::job_object("x"))),
       ErrorKind::PermissionRequired},
      {ManagerError::instance(InstanceError::no_free_port()), ErrorKind::PortConflict},
      {ManagerError::instance(InstanceError::stop_timeout(1)), ErrorKind::LaunchFailed},
      {ManagerError::kind(ErrorKind::CrashLoop, "x"), ErrorKind::CrashLoop},
      {ManagerError::not_running("a"), ErrorKind::LaunchFailed},
      {ManagerError::already_running("a"), ErrorKind::LaunchFailed},
      {ManagerError::not_found("a"), ErrorKind::LaunchFailed},
      {ManagerError::internal("x"), ErrorKind::LaunchFailed},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_kind(c.error), c.kind) << c.error;
}

}  // namespace
}  // namespace qrb::instance
