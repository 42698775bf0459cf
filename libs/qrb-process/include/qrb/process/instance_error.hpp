/*
 * Defines one error type whose kinds, factories and message texts come from a single X-macro
 * table. The table is expanded once for the enum and once inside the class, so a new row reaches
 * both. Failures that already have an error type of their own are carried in the shared "error"
 * field and read back through typed accessors, while the other kinds use plain fields or none.
 */
#pragma once
// The error of the launch steps: port book, spawning, log file, stop wait.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "qrb/config/store_error.hpp"
#include "qrb/kernel/kernel_error.hpp"
#include "qrb/platform/error_record.hpp"
#include "qrb/process/process_error.hpp"

namespace qrb::process {

// X(Kind, factory, text, arguments): the factory takes the named fields in the order listed.
#define QRB_INSTANCE_ERRORS(X)                                                       \
  X(Store, store, "{error}", error)                                                  \
  X(Kernel, kernel, "{error}", error)                                                \
  X(Process, process, "{error}", error)                                              \
  X(Io, io, "io error at {path}: {text}", path, text)                                \
  X(NoFreePort, no_free_port, "no free port available in the scanned range (E2002)") \
  X(Spawn, spawn, "failed to spawn easytier-core: {text}", text)                     \
  X(LogFile, log_file, "failed to open log file {path}: {text}", path, text)         \
  X(StopTimeout, stop_timeout, "process did not exit within {timeout}ms", timeout)

enum class InstanceErrorKind { QRB_INSTANCE_ERRORS(QRB_ERROR_KIND) };

class InstanceError : public platform::ErrorRecord<InstanceError, InstanceErrorKind, 4, config::StoreError,
                                                   kernel::KernelError, ProcessError> {
  QRB_ERROR_RECORD(InstanceError, QRB_INSTANCE_ERRORS)

 public:
  // Every argument name used in the table is listed here once, and kinds share them: Io, Spawn and
  // LogFile all use "text". The size matches the 4 given to ErrorRecord.
  static constexpr std::array<platform::ErrorFieldSpec, 4> kFields{
      {{"path", true}, {"text"}, {"timeout"}, {"error"}}};

  const config::StoreError* store_error() const { return nested<config::StoreError>(); }
  const kernel::KernelError* kernel_error() const { return nested<kernel::KernelError>(); }
  const ProcessError* process_error() const { return nested<ProcessError>(); }
  // Io, LogFile: the path in display form.
  const std::string& path() const { return text_of("path"); }
  // Only StopTimeout fills this field.
  std::uint64_t timeout_ms() const { return number_of("timeout"); }
};

}  // namespace qrb::process
