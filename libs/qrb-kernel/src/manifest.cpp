/*
 * Builds, parses, reads and writes the manifest kept in each kernel's folder. Reading goes from
 * bytes to a UTF-8 check, a JSON document, a record and finally a normalised version, so a
 * manifest that was read has its version in normal form. Reading and writing each have a form for
 * an entry already held open and one for a path, which opens the folder without following a link
 * and hands over to the first.
 */
#include "qrb/kernel/manifest.hpp"

#include <atomic>

#include "json_record.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/kernel/version.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/held_dir.hpp"

namespace qrb::kernel {
namespace {

// Counts attempts rather than successes: a missing folder, a missing file and text that fails to
// parse all add one.
std::atomic<std::uint64_t> g_manifest_reads{0};

}  // namespace

std::uint64_t manifest_reads() { return g_manifest_reads.load(); }

// System and architecture come from the same constants the listing filters by, so a new entry
// passes that filter. The capability list keeps its default until a probe fills it in.
KernelManifest new_manifest(std::string version, KernelChannel channel, KernelOrigin origin,
                            FileDigests sha256, std::string installed_at) {
  KernelManifest m;
  m.version = std::move(version);
  m.channel = channel;
  m.os = std::string(platform::kManifestOs);
  m.arch = std::string(platform::kManifestArch);
  m.origin = origin;
  m.sha256 = std::move(sha256);
  m.installed_at = std::move(installed_at);
  return m;
}

std::string manifest_text(const KernelManifest& manifest) { return config::to_json_pretty(manifest); }

// Errors are plain strings because no path is known here; read_manifest adds it.
Result<KernelManifest, std::string> parse_manifest_text(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc) return fail(std::move(doc).error());
  auto m = json::record_from_document<KernelManifest>(*doc);
  if (!m) return fail(std::move(m).error());
  auto v = normalize_version(m->version);
  // The normaliser knows nothing of the document, so the position of the version's value is
  // appended to its message.
  if (!v) return fail(v.error().to_string() + json::where(doc->places.members.at("version").start));
  m->version = std::move(*v);
  return m;
}

// A missing file means not installed, while any other read failure stays an Io error.
KernelResult<KernelManifest> read_manifest(const platform::HeldDir& entry) {
  const fs::path path = entry.path_of(kManifestFile);
  auto read = entry.read_file(kManifestFile);
  ++g_manifest_reads;
  if (!read && read.error().ec == std::errc::no_such_file_or_directory)
    return fail(KernelError::not_installed(platform::display_path(entry.path())));
  if (!read) return fail(KernelError::io(path, read.error().ec));
  const std::string text = std::move(*read);
  // Tested before parsing, so wrong encoding is reported as an Io error and not as a Manifest one.
  if (!platform::is_utf8(text)) return fail(KernelError::io(path, "stream did not contain valid UTF-8"));
  auto m = parse_manifest_text(text);
  if (!m) return fail(KernelError::manifest(path, std::move(m).error()));
  return std::move(*m);
}

KernelResult<KernelManifest> read_manifest(const fs::path& entry_dir) {
  auto entry = platform::HeldDir::open_top(entry_dir, platform::TopFolder::NoLink);
  if (!entry && entry.error().ec == std::errc::no_such_file_or_directory) {
    // The other overload, which does the counting, is not reached when the folder is missing, so
    // the attempt is counted here.
    ++g_manifest_reads;
    return fail(KernelError::not_installed(platform::display_path(entry_dir)));
  }
  if (!entry) return fail(KernelError::io(entry.error().where, entry.error().ec));
  return read_manifest(*entry);
}

KernelResult<void> write_manifest(const KernelManifest& manifest, const platform::HeldDir& entry) {
  // A torn manifest would leave an entry that counts as installed yet cannot be listed,
  // removed or imported again; the rename makes the new text appear whole or not at all.
  if (auto failed = entry.write_atomic(kManifestFile, manifest_text(manifest), platform::kDefaultFileMode))
    return fail(KernelError::io(failed.path, failed.ec));
  return {};
}

// Unlike in reading, a missing folder gets no case of its own: any failure to open it is an Io
// error.
KernelResult<void> write_manifest(const KernelManifest& manifest, const fs::path& entry_dir) {
  auto entry = platform::HeldDir::open_top(entry_dir, platform::TopFolder::NoLink);
  if (!entry) return fail(KernelError::io(entry.error().where, entry.error().ec));
  return write_manifest(manifest, *entry);
}

}  // namespace qrb::kernel
