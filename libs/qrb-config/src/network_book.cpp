/*
 * Checks and stores network records, which carry no generated id and are looked up by name. An
 * upsert checks the range, loads the book, changes or appends one entry, validates that entry and
 * saves the whole book. Loading and saving use the shared templates with the rules in
 * BookTraits<NetworkBook>.
 */
#include "qrb/config/network_book.hpp"

#include <algorithm>

#include "qrb/config/book_ops.hpp"
#include "qrb/config/cidr.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/config/text.hpp"
#include "record_rules.hpp"

namespace qrb::config {

NetworkProfile NetworkProfile::create(std::string_view name) {
  std::string now = utc_timestamp();
  return NetworkProfile{.name = std::string(trim_unicode(name)),
                        .note = {},
                        .cidr = std::nullopt,
                        .created_at = now,
                        .updated_at = now};
}

StoreResult<void> validate_network(const NetworkProfile& n) {
  QRB_TRY(rules::check_name("network.name", n.name));
  QRB_TRY(rules::check_max_chars("network.note", n.note));
  // The range is optional; one that is present must parse, so an empty string is not the same as
  // none.
  if (n.cidr) QRB_TRY(parse_cidr(*n.cidr));
  return {};
}

StoreResult<void> BookTraits<NetworkBook>::validate(const NetworkBook& book) {
  for (const NetworkProfile& n : book.networks) QRB_TRY(validate_network(n));
  return {};
}

bool BookTraits<NetworkBook>::before(const NetworkProfile& a, const NetworkProfile& b) {
  return a.name < b.name;
}

StoreResult<std::vector<NetworkProfile>> ConfigStore::load_networks() const {
  QRB_ASSIGN(NetworkBook book, load_book<NetworkBook>(*this));
  return std::move(book.networks);
}

StoreResult<NetworkProfile> ConfigStore::upsert_network(std::string_view name, std::string_view note,
                                                        std::optional<std::string_view> cidr) const {
  QRB_TRY(ensure_layout());
  // A bad range is reported before the stored book is read.
  std::optional<std::string> range;
  // A missing or blank range leaves this empty, which also clears the range of an entry that
  // already exists.
  if (cidr && !is_blank(*cidr)) {
    std::string_view trimmed = trim_unicode(*cidr);
    QRB_TRY(parse_cidr(trimmed));
    range = std::string(trimmed);
  }
  QRB_ASSIGN(NetworkBook book, load_book<NetworkBook>(*this));
  std::string wanted(trim_unicode(name));
  // Compares the trimmed name exactly, so "Lan" and "lan" are two networks.
  auto found = std::find_if(book.networks.begin(), book.networks.end(),
                            [&](const NetworkProfile& n) { return n.name == wanted; });
  NetworkProfile result;
  if (found != book.networks.end()) {
    found->note = std::string(trim_unicode(note));
    found->cidr = range;
    found->updated_at = utc_timestamp();
    // A copy, since it is still needed for the check and the return after the book has been moved.
    result = *found;
  } else {
    result = NetworkProfile::create(name);
    result.note = std::string(trim_unicode(note));
    result.cidr = range;
    book.networks.push_back(result);
  }
  // The other entries were validated by the load.
  QRB_TRY(validate_network(result));
  // Runs only once the changed entry has passed, so a bad name or note is not written.
  QRB_TRY(save_book(*this, std::move(book)));
  return result;
}

}  // namespace qrb::config
