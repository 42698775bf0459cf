/*
 * Builds and checks server records and gives ConfigStore its server operations. Adding and
 * updating pass a small function that makes the new record, along with validate_server, to the
 * shared book templates. Text fields are trimmed on the way in, since the name check refuses
 * surrounding white space. BookTraits<ServerBook> supplies the rules for a whole book and its
 * order.
 */
#include "qrb/config/server_book.hpp"

#include "qrb/config/book_ops.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/config/text.hpp"
#include "qrb/platform/random.hpp"
#include "record_rules.hpp"

namespace qrb::config {

namespace {

// Compares ASCII ranges directly, so the locale plays no part and bytes of multi-byte characters
// do not pass.
bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Only the shape `<scheme>://<host part>`: any scheme of the allowed characters passes and the
// host part needs no port, so peers of schemes this build has never heard of can be stored.
StoreResult<void> check_addr(std::string_view addr) {
  const std::string quoted = "`" + std::string(addr) + "`";
  std::size_t sep = addr.find("://");
  if (sep == std::string_view::npos)
    return rules::invalid("server.addr", "must look like `tcp://host:port`, got " + quoted);
  std::string_view scheme = addr.substr(0, sep);
  std::string_view host = addr.substr(sep + 3);
  // The empty test is needed because all_of is true for an empty range, which would let ://host
  // through.
  if (scheme.empty() || !std::all_of(scheme.begin(), scheme.end(), is_scheme_char))
    return rules::invalid("server.addr", "bad scheme in " + quoted);
  if (host.empty() || host.front() == '/') return rules::invalid("server.addr", "missing host in " + quoted);
  if (rules::has_space_or_control(addr))
    return rules::invalid("server.addr", "must not contain whitespace or control characters");
  return {};
}

}  // namespace

ServerProfile ServerProfile::create(std::string_view name, std::string_view addr) {
  // Read once, so that both times of a new record are equal.
  std::string now = utc_timestamp();
  return ServerProfile{.id = platform::new_uuid_v7(),
                       .name = std::string(trim_unicode(name)),
                       .addr = std::string(trim_unicode(addr)),
                       .note = {},
                       .created_at = now,
                       .updated_at = now};
}

StoreResult<void> validate_server(const ServerProfile& s) {
  QRB_TRY(rules::check_name("server.name", s.name));
  QRB_TRY(check_addr(s.addr));
  return rules::check_max_chars("server.note", s.note);
}

StoreResult<void> validate_servers(const ServerBook& book) { return validate_book(book); }

// Checks the records one by one and also against each other, as servers must be unique within the
// book.
StoreResult<void> BookTraits<ServerBook>::validate(const ServerBook& book) {
  return validate_unique_records(book.servers, NameKind::Server, validate_server);
}

// The id settles the order of names that compare equal, which keeps the sorting stable from save
// to save.
bool BookTraits<ServerBook>::before(const ServerProfile& a, const ServerProfile& b) {
  return name_then_id_before(a, b);
}

StoreResult<std::vector<ServerProfile>> ConfigStore::load_servers() const {
  QRB_ASSIGN(ServerBook book, list_servers());
  return std::move(book.servers);
}

// A loaded book has been validated, its version included.
StoreResult<ServerBook> ConfigStore::list_servers() const { return load_book<ServerBook>(*this); }

StoreResult<void> ConfigStore::save_servers(ServerBook book) const {
  return save_book(*this, std::move(book));
}

StoreResult<ServerProfile> ConfigStore::add_server(std::string_view name, std::string_view addr,
                                                   std::string_view note) const {
  // The name is trimmed here just as create trims it, so the template works with the same text
  // that is stored.
  return add_record<ServerBook>(
      *this, NameKind::Server, trim_unicode(name),
      [&] {
        // The id and both times are made here, inside the template's call, and not taken from the
        // caller.
        ServerProfile s = ServerProfile::create(name, addr);
        s.note = std::string(trim_unicode(note));
        return s;
      },
      validate_server);
}

StoreResult<ServerProfile> ConfigStore::update_server(std::string_view id, std::string_view name,
                                                      std::string_view addr, std::string_view note) const {
  return update_record<ServerBook>(
      *this, NameKind::Server, id, trim_unicode(name),
      [&](const ServerProfile& stored) {
        // Starting from the stored record keeps its id, creation time and whatever else is not set
        // below. Name, address and note are all replaced, so an empty note clears the old one.
        ServerProfile s = stored;
        s.name = std::string(trim_unicode(name));
        s.addr = std::string(trim_unicode(addr));
        s.note = std::string(trim_unicode(note));
        s.updated_at = utc_timestamp();
        return s;
      },
      validate_server);
}

StoreResult<void> ConfigStore::remove_server(std::string_view id) const {
  return remove_record<ServerBook>(*this, NameKind::Server, id);
}

}  // namespace qrb::config
