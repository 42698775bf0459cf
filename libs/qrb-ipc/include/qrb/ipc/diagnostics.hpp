#pragma once
// The diagnostics package: what a user sends to support, packed into one zip archive in the
// home folder's `diagnostics` folder. It carries no secret.
#include <cstdint>
#include <string>

#include "qrb/config/fields.hpp"

namespace qrb::ipc {

struct ExportResult {
  std::string path;         // the archive
  std::uint64_t files = 0;  // files written into the package, the read-me included
  std::uint64_t bytes = 0;  // the archive's size; 0 when it cannot be read
};

}  // namespace qrb::ipc

QRB_FIELDS(qrb::ipc::ExportResult, field("path", &qrb::ipc::ExportResult::path),
           field("files", &qrb::ipc::ExportResult::files), field("bytes", &qrb::ipc::ExportResult::bytes));
