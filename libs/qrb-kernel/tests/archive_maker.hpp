#pragma once
// Archives built in memory with libarchive, for tests that need the bytes of a zip or a tar.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qrb::kernel::testing {

struct PackedEntry {
  std::string path;
  std::string data;  // the content, given `repeat` times over
  std::uint64_t repeat = 1;
  unsigned type = AE_IFREG;  // AE_IFDIR for a folder
  unsigned perm = 0755;
};

// Opens the writer `a` so that everything it writes is appended to `out`.
inline void open_into_string(archive* a, std::string& out) {
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* to, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(to)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
}

// `format` "zip" or "ustar"; `gzip` compresses the whole (a tar.gz).
inline std::string pack_archive(const std::vector<PackedEntry>& entries, const std::string& format = "zip",
                                bool gzip = false) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_by_name(a, format.c_str());
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_set_bytes_in_last_block(a, 1);
  open_into_string(a, out);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    if (e.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size() * e.repeat));
    archive_write_header(a, entry);
    if (e.type == AE_IFREG)
      for (std::uint64_t i = 0; i < e.repeat; ++i) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// The two programs one folder deep, as the release archives hold them.
inline std::string release_zip(const std::string& core = "core", const std::string& cli = "cli") {
  return pack_archive(
      {{"easytier-linux-x86_64/easytier-core", core}, {"easytier-linux-x86_64/easytier-cli", cli}});
}

}  // namespace qrb::kernel::testing
