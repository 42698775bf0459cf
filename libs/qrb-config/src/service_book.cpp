/*
 * Checks service records and carries out the ConfigStore calls that read and change them. Text
 * input is trimmed of Unicode spaces on its way into a ServiceProfile, and the record then goes
 * with validate_service to the shared templates add_record and update_record. BookTraits applies
 * the same check to the records of a whole ServiceBook. find_service has no index: it searches the
 * list that load_services returns.
 */
#include "qrb/config/service_book.hpp"

#include <algorithm>

#include "qrb/config/book_ops.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/config/text.hpp"
#include "qrb/platform/random.hpp"
#include "record_rules.hpp"

namespace qrb::config {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The host later reaches system tools (browser, remote desktop, ssh), so only the characters
// of host names pass; an IPv4 address is simply a name of numeric labels.
StoreResult<void> check_host(std::string_view host) {
  constexpr std::string_view f = "service.host";
  if (host.empty()) return rules::invalid(f, "must not be empty");
  // Counted in bytes. The character test below leaves only ASCII, so for an accepted host bytes
  // and characters are the same.
  if (host.size() > 253) return rules::invalid(f, "length must be <= 253");
  if (!std::all_of(host.begin(), host.end(),
                   [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }))
    return rules::invalid(f, "only host names or IPv4 addresses are allowed");
  // Walks the labels between dots. For `a..b` the first label is `a`, then start is 2 and the next
  // dot is also at 2, so the label is empty and the host is refused. A trailing dot fails the same
  // way: for `a.` start becomes 2, the size of the text, where substr still yields an empty view.
  std::size_t start = 0;
  while (true) {
    std::size_t dot = host.find('.', start);
    std::string_view label =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63)
      return rules::invalid(f, "each dot-separated label must be 1..=63 chars");
    if (label.front() == '-' || label.back() == '-')
      return rules::invalid(f, "labels must not start or end with a hyphen");
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

// An empty username passes: the count is 0 and all_of holds for no characters. The length is
// tested first, so 65 letters outside ASCII report the length and 64 of them the character rule.
StoreResult<void> check_username(std::string_view username) {
  constexpr std::string_view f = "service.username";
  if (char_count(username) > 64) return rules::invalid(f, rules::length_message(64));
  if (!std::all_of(username.begin(), username.end(),
                   [](char c) { return is_ascii_alnum(c) || c == '.' || c == '_' || c == '-'; }))
    return rules::invalid(f, "only letters, digits, dot, underscore and hyphen are allowed");
  return {};
}

}  // namespace

// Trims the texts but checks nothing; that is left to validate_service. The clock is read once so
// that both stamps of a new record are equal.
ServiceProfile ServiceProfile::create(std::string_view name, ServiceKind kind, std::string_view instance_id,
                                      std::string_view host, std::uint16_t port) {
  std::string now = utc_timestamp();
  return ServiceProfile{.id = platform::new_uuid_v7(),
                        .name = std::string(trim_unicode(name)),
                        .kind = kind,
                        .instance_id = std::string(trim_unicode(instance_id)),
                        .host = std::string(trim_unicode(host)),
                        .port = port,
                        .username = {},
                        .note = {},
                        .created_at = now,
                        .updated_at = now};
}

// `nas` with port 3389 gives `nas:3389`; port 0 stands for no port and gives the bare host.
std::string ServiceProfile::endpoint_text() const {
  return port == 0 ? host : host + ":" + std::to_string(port);
}

// Stops at the first failing rule, so the order here decides which message a record with several
// faults gets.
StoreResult<void> validate_service(const ServiceProfile& s) {
  QRB_TRY(rules::check_name("service.name", s.name));
  if (is_blank(s.instance_id)) return rules::invalid("service.instance_id", "must not be empty");
  QRB_TRY(check_host(s.host));
  // Port 0 is open to Custom services only. The upper bound needs no test, since a uint16_t cannot
  // exceed 65535.
  if (s.kind != ServiceKind::Custom && s.port == 0)
    return rules::invalid("service.port", "must be between 1 and 65535");
  QRB_TRY(check_username(s.username));
  return rules::check_max_chars("service.note", s.note);
}

StoreResult<void> validate_services(const ServiceBook& book) { return validate_book(book); }

StoreResult<void> BookTraits<ServiceBook>::validate(const ServiceBook& book) {
  return validate_unique_records(book.services, NameKind::Service, validate_service);
}

bool BookTraits<ServiceBook>::before(const ServiceProfile& a, const ServiceProfile& b) {
  return name_then_id_before(a, b);
}

StoreResult<std::vector<ServiceProfile>> ConfigStore::load_services() const {
  QRB_ASSIGN(ServiceBook book, list_services());
  // A member of a local is not moved implicitly on return; without std::move the whole vector
  // would be copied.
  return std::move(book.services);
}

StoreResult<ServiceBook> ConfigStore::list_services() const { return load_book<ServiceBook>(*this); }

StoreResult<void> ConfigStore::save_services(ServiceBook book) const {
  return save_book(*this, std::move(book));
}

StoreResult<ServiceProfile> ConfigStore::add_service(std::string_view name, ServiceKind kind,
                                                     std::string_view instance_id, std::string_view host,
                                                     std::uint16_t port, std::string_view username,
                                                     std::string_view note) const {
  // Trimmed here as well, so that add_record gets the name in the form the record will hold.
  return add_record<ServiceBook>(
      *this, NameKind::Service, trim_unicode(name),
      [&] {
        ServiceProfile s = ServiceProfile::create(name, kind, instance_id, host, port);
        s.username = std::string(trim_unicode(username));
        s.note = std::string(trim_unicode(note));
        return s;
      },
      validate_service);
}

StoreResult<ServiceProfile> ConfigStore::update_service(std::string_view id, std::string_view name,
                                                        ServiceKind kind, std::string_view instance_id,
                                                        std::string_view host, std::uint16_t port,
                                                        std::string_view username,
                                                        std::string_view note) const {
  return update_record<ServiceBook>(
      *this, NameKind::Service, id, trim_unicode(name),
      [&](const ServiceProfile& stored) {
        // Starting from the stored record keeps id and created_at. The other fields are
        // overwritten, so an empty username or note clears the old one.
        ServiceProfile s = stored;
        s.name = std::string(trim_unicode(name));
        s.kind = kind;
        s.instance_id = std::string(trim_unicode(instance_id));
        s.host = std::string(trim_unicode(host));
        s.port = port;
        s.username = std::string(trim_unicode(username));
        s.note = std::string(trim_unicode(note));
        s.updated_at = utc_timestamp();
        return s;
      },
      validate_service);
}

StoreResult<void> ConfigStore::remove_service(std::string_view id) const {
  return remove_record<ServiceBook>(*this, NameKind::Service, id);
}

StoreResult<std::optional<ServiceProfile>> ConfigStore::find_service(std::string_view id) const {
  QRB_ASSIGN(std::vector<ServiceProfile> services, load_services());
  auto it =
      std::find_if(services.begin(), services.end(), [&](const ServiceProfile& s) { return s.id == id; });
  // An unknown id is a success holding an empty optional, which callers can tell from a failed
  // load.
  if (it == services.end()) return std::optional<ServiceProfile>{};
  return std::optional<ServiceProfile>{std::move(*it)};
}

}  // namespace qrb::config
