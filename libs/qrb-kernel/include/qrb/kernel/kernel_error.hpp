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

// X(Kind, factory, text, arguments): the factory takes the named fields in the order listed.
#define QRB_KERNEL_ERRORS(X)                                                                                \
  X(Io, io, "io error at {path}: {text}", path, text)                                                       \
  X(NotInstalled, not_installed, "kernel {version} is not installed", version)                              \
  X(InvalidVersion, invalid_version,                                                                        \
    "invalid kernel version `{version}` (expected digits and dots, e.g. 2.6.4)", version)                   \
  X(Manifest, manifest, "manifest error at {path}: {text}", path, text)                                     \
  X(ChecksumMismatch, checksum_mismatch, "checksum mismatch for {file}: expected {expected}, got {actual}", \
    file, expected, actual)                                                                                 \
  X(Corrupted, corrupted, "kernel {version} is corrupted ({program}); reinstall or remove it", version,     \
    program)                                                                                                \
  X(Probe, probe, "failed to probe capabilities of {path}: {text}", path, text)                             \
  X(BinaryNotFound, binary_not_found, "kernel binary not found in {path}", path)                            \
  X(Download, download, "kernel download failed at {stage}: {text}", stage, text)                           \
  X(Store, store, "{error}", error)

enum class KernelErrorKind { QRB_KERNEL_ERRORS(QRB_ERROR_KIND) };

class KernelError : public platform::ErrorRecord<KernelError, KernelErrorKind, 9, config::StoreError> {
  QRB_ERROR_RECORD(KernelError, QRB_KERNEL_ERRORS)

 public:
  static constexpr std::array<platform::ErrorFieldSpec, 9> kFields{{{"path", true},
                                                                    {"text"},
                                                                    {"version"},
                                                                    {"program"},
                                                                    {"file"},
                                                                    {"expected"},
                                                                    {"actual"},
                                                                    {"stage"},
                                                                    {"error"}}};

  // Io, Manifest, Probe, BinaryNotFound: the path in display form.
  const std::string& path() const { return text_of("path"); }
  // Io: the OS error; Manifest, Probe, Download: the message.
  const std::string& text() const { return text_of("text"); }
  // NotInstalled, InvalidVersion, Corrupted: the version as given.
  const std::string& version() const { return text_of("version"); }
  // Corrupted: "core" or "cli".
  const std::string& program() const { return text_of("program"); }
  // ChecksumMismatch: the file and both digests.
  const std::string& file() const { return text_of("file"); }
  const std::string& expected() const { return text_of("expected"); }
  const std::string& actual() const { return text_of("actual"); }
  // Download: the step that failed ("download", "extract", …).
  const std::string& stage() const { return text_of("stage"); }
  // The factory's first argument, whatever the kind.
  const std::string& first() const { return argument_text(0); }
  const config::StoreError* store_error() const { return nested<config::StoreError>(); }
};

template <class T>
using KernelResult = Result<T, KernelError>;

}  // namespace qrb::kernel
