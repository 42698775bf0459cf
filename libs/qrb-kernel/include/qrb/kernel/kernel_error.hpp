#pragma once
// The one error type of kernel management, with the exact text of every kernel failure.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "qrb/config/store_error.hpp"
#include "qrb/platform/error_record.hpp"
#include "qrb/platform/result.hpp"

namespace qrb::kernel {

namespace fs = std::filesystem;

// X(Kind, factory, text): the factory's arguments fill the text's marks in order.
#define QRB_KERNEL_ERRORS(X)                                                                              \
  X(Io, io, "io error at {path}: {text}")                                                                 \
  X(NotInstalled, not_installed, "kernel {text} is not installed")                                        \
  X(InvalidVersion, invalid_version,                                                                      \
    "invalid kernel version `{text}` (expected digits and dots, e.g. 2.6.4)")                             \
  X(Manifest, manifest, "manifest error at {path}: {text}")                                               \
  X(ChecksumMismatch, checksum_mismatch, "checksum mismatch for {first}: expected {second}, got {third}") \
  X(Corrupted, corrupted, "kernel {first} is corrupted ({second}); reinstall or remove it")               \
  X(Probe, probe, "failed to probe capabilities of {path}: {text}")                                       \
  X(BinaryNotFound, binary_not_found, "kernel binary not found in {path}")                                \
  X(Download, download, "kernel download failed at {first}: {text}")                                      \
  X(Store, store, "{error}")

enum class KernelErrorKind { QRB_KERNEL_ERRORS(QRB_ERROR_KIND) };

class KernelError : public platform::ErrorRecord<KernelError, KernelErrorKind, 6, config::StoreError> {
  QRB_ERROR_RECORD(KernelError, QRB_KERNEL_ERRORS)

 public:
  static constexpr std::array<platform::ErrorFieldSpec, 6> kFields{
      {{"path", true}, {"text"}, {"first"}, {"second"}, {"third"}, {"error"}}};

  // Io, Manifest, Probe, BinaryNotFound: the path in display form.
  const std::string& path() const { return text_of("path"); }
  // NotInstalled, InvalidVersion: the text; Io: the OS error; Manifest, Probe, Download: the message.
  const std::string& text() const { return text_of("text"); }
  // Corrupted: the version and "core"/"cli"; ChecksumMismatch: file, expected, actual; Download: stage.
  const std::string& first() const { return text_of("first"); }
  const std::string& second() const { return text_of("second"); }
  const std::string& third() const { return text_of("third"); }
  const config::StoreError* store_error() const { return nested<config::StoreError>(); }
};

template <class T>
using KernelResult = Result<T, KernelError>;

}  // namespace qrb::kernel
