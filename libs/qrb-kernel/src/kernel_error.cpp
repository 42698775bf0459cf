#include "qrb/kernel/kernel_error.hpp"

#include "qrb/platform/fs.hpp"

namespace qrb::kernel {

KernelError KernelError::io(const fs::path& path, const std::error_code& ec) {
  return io(path, platform::error_text(ec));
}

KernelError KernelError::io(const fs::path& path, std::string os_error_text) {
  KernelError e(Kind::Io);
  e.path_ = platform::display_path(path);
  e.text_ = std::move(os_error_text);
  return e;
}

KernelError KernelError::not_installed(std::string text) {
  KernelError e(Kind::NotInstalled);
  e.text_ = std::move(text);
  return e;
}

KernelError KernelError::invalid_version(std::string text) {
  KernelError e(Kind::InvalidVersion);
  e.text_ = std::move(text);
  return e;
}

KernelError KernelError::manifest(const fs::path& path, std::string message) {
  KernelError e(Kind::Manifest);
  e.path_ = platform::display_path(path);
  e.text_ = std::move(message);
  return e;
}

KernelError KernelError::checksum_mismatch(std::string file, std::string expected, std::string actual) {
  KernelError e(Kind::ChecksumMismatch);
  e.a_ = std::move(file);
  e.b_ = std::move(expected);
  e.c_ = std::move(actual);
  return e;
}

KernelError KernelError::corrupted(std::string version, std::string which) {
  KernelError e(Kind::Corrupted);
  e.a_ = std::move(version);
  e.b_ = std::move(which);
  return e;
}

KernelError KernelError::probe(const fs::path& path, std::string message) {
  KernelError e(Kind::Probe);
  e.path_ = platform::display_path(path);
  e.text_ = std::move(message);
  return e;
}

KernelError KernelError::binary_not_found(std::string path_text) {
  KernelError e(Kind::BinaryNotFound);
  e.path_ = std::move(path_text);
  return e;
}

KernelError KernelError::download(std::string stage, std::string message) {
  KernelError e(Kind::Download);
  e.a_ = std::move(stage);
  e.text_ = std::move(message);
  return e;
}

KernelError KernelError::store(config::StoreError error) {
  KernelError e(Kind::Store);
  e.store_ = std::move(error);
  return e;
}

std::string KernelError::to_string() const {
  switch (kind_) {
    case Kind::Io:
      return "io error at " + path_ + ": " + text_;
    case Kind::NotInstalled:
      return "kernel " + text_ + " is not installed";
    case Kind::InvalidVersion:
      return "invalid kernel version `" + text_ + "` (expected digits and dots, e.g. 2.6.4)";
    case Kind::Manifest:
      return "manifest error at " + path_ + ": " + text_;
    case Kind::ChecksumMismatch:
      return "checksum mismatch for " + a_ + ": expected " + b_ + ", got " + c_;
    case Kind::Corrupted:
      return "kernel " + a_ + " is corrupted (" + b_ + "); reinstall or remove it";
    case Kind::Probe:
      return "failed to probe capabilities of " + path_ + ": " + text_;
    case Kind::BinaryNotFound:
      return "kernel binary not found in " + path_;
    case Kind::Download:
      return "kernel download failed at " + a_ + ": " + text_;
    case Kind::Store:
      return store_ ? store_->to_string() : std::string();
  }
  return {};
}

std::ostream& operator<<(std::ostream& os, const KernelError& e) { return os << e.to_string(); }

}  // namespace qrb::kernel
