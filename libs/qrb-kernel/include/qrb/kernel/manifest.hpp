#pragma once
// manifest.json, the only record of a kernel store entry.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qrb/config/fields.hpp"
#include "qrb/config/global_config.hpp"
#include "qrb/kernel/kernel_error.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::kernel {

using config::KernelChannel;

enum class KernelOrigin { Bundled, Local, Downloaded };

inline constexpr std::string_view kManifestFile = "manifest.json";
inline constexpr std::string_view kDefaultLicense = "LGPL-3.0";
inline constexpr std::string_view kLimitLocalImport = "local-import";
inline constexpr std::string_view kLimitNoUpstreamChecksum = "no-checksum-vs-upstream";

struct FileDigests {
  std::string core;
  std::string cli;
  friend bool operator==(const FileDigests&, const FileDigests&) = default;
};

struct KernelManifest {
  std::string version;
  KernelChannel channel = KernelChannel::Stable;
  std::string os;
  std::string arch;
  KernelOrigin origin = KernelOrigin::Local;
  std::optional<std::string> source;
  FileDigests sha256;
  std::string installed_at;
  bool modified = false;
  std::string license = std::string(kDefaultLicense);
  std::vector<std::string> companions;
  std::vector<std::string> capabilities;
  std::vector<std::string> limits;
  friend bool operator==(const KernelManifest&, const KernelManifest&) = default;
};

// A manifest for this platform with no source, not modified, and empty lists.
KernelManifest new_manifest(std::string version, KernelChannel channel, KernelOrigin origin,
                            FileDigests sha256, std::string installed_at);

// The file text: pretty JSON in declaration order, `source` and empty `companions` left out.
std::string manifest_text(const KernelManifest& manifest);
// The strict reader; the error names the fault with its line and column.
Result<KernelManifest, std::string> parse_manifest_text(std::string_view text);

// Missing file: NotInstalled naming the folder; other read faults: Io; bad content: Manifest.
KernelResult<KernelManifest> read_manifest(const platform::HeldDir& entry);
// The same for a folder opened as given (never through a link in its own place).
KernelResult<KernelManifest> read_manifest(const fs::path& entry_dir);
// How many manifests this process has opened, for the tests and benchmarks that check who reads
// them how often.
std::uint64_t manifest_reads();
// Written through a temporary file and a rename, so an interrupted write keeps the old file.
KernelResult<void> write_manifest(const KernelManifest& manifest, const platform::HeldDir& entry);
KernelResult<void> write_manifest(const KernelManifest& manifest, const fs::path& entry_dir);

}  // namespace qrb::kernel

QRB_ENUM_NAMES(qrb::kernel::KernelOrigin, "bundled", "local", "downloaded");

QRB_FIELDS(qrb::kernel::FileDigests, field("core", &qrb::kernel::FileDigests::core),
           field("cli", &qrb::kernel::FileDigests::cli));

QRB_FIELDS(qrb::kernel::KernelManifest, field("version", &qrb::kernel::KernelManifest::version),
           field("channel", &qrb::kernel::KernelManifest::channel),
           field("os", &qrb::kernel::KernelManifest::os), field("arch", &qrb::kernel::KernelManifest::arch),
           field("origin", &qrb::kernel::KernelManifest::origin),
           field("source", &qrb::kernel::KernelManifest::source),
           field("sha256", &qrb::kernel::KernelManifest::sha256),
           field("installed_at", &qrb::kernel::KernelManifest::installed_at),
           field("modified", &qrb::kernel::KernelManifest::modified, kDefaulted),
           field("license", &qrb::kernel::KernelManifest::license, kDefaulted),
           field("companions", &qrb::kernel::KernelManifest::companions, kOmitEmpty),
           field("capabilities", &qrb::kernel::KernelManifest::capabilities, kDefaulted),
           field("limits", &qrb::kernel::KernelManifest::limits, kDefaulted));
