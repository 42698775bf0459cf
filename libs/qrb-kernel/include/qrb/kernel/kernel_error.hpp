#pragma once
// The one error type of kernel management, with the exact text of every kernel failure.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include "qrb/config/store_error.hpp"
#include "qrb/platform/result.hpp"

namespace qrb::kernel {

namespace fs = std::filesystem;

class KernelError {
 public:
  enum class Kind {
    Io,
    NotInstalled,
    InvalidVersion,
    Manifest,
    ChecksumMismatch,
    Corrupted,
    Probe,
    BinaryNotFound,
    Download,
    Store,
  };

  static KernelError io(const fs::path& path, const std::error_code& ec);
  static KernelError io(const fs::path& path, std::string os_error_text);
  static KernelError not_installed(std::string text);
  static KernelError invalid_version(std::string text);
  static KernelError manifest(const fs::path& path, std::string message);
  static KernelError checksum_mismatch(std::string file, std::string expected, std::string actual);
  static KernelError corrupted(std::string version, std::string which);
  static KernelError probe(const fs::path& path, std::string message);
  static KernelError binary_not_found(std::string path_text);
  static KernelError download(std::string stage, std::string message);
  static KernelError store(config::StoreError error);

  Kind kind() const { return kind_; }
  // Io, Manifest, Probe: the path in display form; BinaryNotFound: the path text.
  const std::string& path() const { return path_; }
  // NotInstalled, InvalidVersion: the text; Io: the OS error; Manifest, Probe, Download: the message.
  const std::string& text() const { return text_; }
  // Corrupted: the version and "core"/"cli"; ChecksumMismatch: file, expected, actual; Download: stage.
  const std::string& first() const { return a_; }
  const std::string& second() const { return b_; }
  const std::string& third() const { return c_; }
  const std::optional<config::StoreError>& store_error() const { return store_; }

  std::string to_string() const;

  friend bool operator==(const KernelError&, const KernelError&) = default;

 private:
  explicit KernelError(Kind k) : kind_(k) {}
  Kind kind_;
  std::string path_;
  std::string text_;
  std::string a_, b_, c_;
  std::optional<config::StoreError> store_;
};

std::ostream& operator<<(std::ostream& os, const KernelError& e);

template <class T>
using KernelResult = Result<T, KernelError>;

}  // namespace qrb::kernel
