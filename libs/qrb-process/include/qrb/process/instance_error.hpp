#pragma once
// The error of the launch steps: port book, spawning, log file, stop wait.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <variant>

#include "qrb/config/store_error.hpp"
#include "qrb/kernel/kernel_error.hpp"
#include "qrb/process/process_error.hpp"

namespace qrb::process {

class InstanceError {
 public:
  enum class Kind { Store, Kernel, Process, Io, NoFreePort, Spawn, LogFile, StopTimeout };

  static InstanceError store(config::StoreError e);
  static InstanceError kernel(kernel::KernelError e);
  static InstanceError process(ProcessError e);
  static InstanceError io(const std::filesystem::path& path, const std::error_code& ec);
  static InstanceError io(const std::filesystem::path& path, std::string error_text);
  static InstanceError no_free_port();
  static InstanceError spawn(std::string error_text);
  static InstanceError log_file(const std::filesystem::path& path, const std::error_code& ec);
  static InstanceError stop_timeout(std::uint64_t ms);

  Kind kind() const { return kind_; }
  const config::StoreError* store_error() const { return std::get_if<config::StoreError>(&payload_); }
  const kernel::KernelError* kernel_error() const { return std::get_if<kernel::KernelError>(&payload_); }
  const ProcessError* process_error() const { return std::get_if<ProcessError>(&payload_); }
  // Io, LogFile: the path in display form.
  const std::string& path() const { return path_; }
  std::uint64_t timeout_ms() const { return timeout_ms_; }

  std::string to_string() const;

 private:
  explicit InstanceError(Kind k) : kind_(k) {}
  Kind kind_;
  std::variant<std::monostate, config::StoreError, kernel::KernelError, ProcessError> payload_;
  std::string path_;
  std::string text_;
  std::uint64_t timeout_ms_ = 0;
};

std::ostream& operator<<(std::ostream& os, const InstanceError& e);

}  // namespace qrb::process
