#include "qrb/config/book_ops.hpp"

namespace qrb::config {

namespace {
std::string name_field(NameKind kind) {
  switch (kind) {
    case NameKind::Server:
      return "server.name";
    case NameKind::Member:
      return "member.name";
    case NameKind::Service:
      return "service.name";
    case NameKind::Acl:
      return "acl.name";
  }
  return "name";
}
}  // namespace

std::string_view record_label(NameKind kind) {
  switch (kind) {
    case NameKind::Server:
      return "server";
    case NameKind::Member:
      return "member";
    case NameKind::Service:
      return "service";
    case NameKind::Acl:
      return "acl rule";
  }
  return "record";
}

StoreError name_exists_error(NameKind kind, std::string_view name) {
  return StoreError::invalid_field(name_field(kind), std::string(record_label(kind)) +
                                                         " name already exists: `" + std::string(name) + "`");
}

StoreError record_not_found(NameKind kind, std::string_view id) {
  return StoreError::message(std::string(record_label(kind)) + " not found: " + std::string(id));
}

}  // namespace qrb::config
