#include "qrb/config/book.hpp"

namespace qrb::config {

StoreError duplicate_name_error(NameKind kind, std::string_view name) {
  std::string n(name);
  switch (kind) {
    case NameKind::Server:
      return StoreError::invalid_field("server.name", "duplicate server name: `" + n + "`");
    case NameKind::Member:
      return StoreError::invalid_field("member.name", "duplicate member name: `" + n + "`");
    case NameKind::Service:
      return StoreError::invalid_field("service.name", "duplicate service name: `" + n + "`");
    case NameKind::Acl:
      return StoreError::invalid_field("acl.name", "duplicate acl rule name: `" + n + "`");
  }
  return StoreError::message("duplicate name: " + n);
}

StoreResult<void> check_schema_version(std::uint32_t found) {
  if (found != 1) return fail(StoreError::schema_version(found, 1));
  return {};
}

StoreResult<void> check_utf8_text(const fs::path& path, std::string_view text) {
  if (!platform::is_utf8(text)) return fail(StoreError::io(path, "stream did not contain valid UTF-8"));
  return {};
}

}  // namespace qrb::config
