/*
 * Defines one address book entry, the book around a list of them, and the tables that link their
 * data members to file keys. Through BookTraits, generic book code gets at the file name, the
 * list, the check and the ordering of this particular book.
 */
#pragma once
// servers.qrb.toml: the user's address book of peer servers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/book.hpp"
#include "qrb/config/fields.hpp"

namespace qrb::config {

struct ServerProfile {
  std::string id;
  std::string name;
  std::string addr;  // `<scheme>://<host part>`
  std::string note;
  std::string created_at;
  std::string updated_at;

  // Trimmed name and address, empty note, a fresh id and one time stamp for both stamps.
  static ServerProfile create(std::string_view name, std::string_view addr);

  friend bool operator==(const ServerProfile&, const ServerProfile&) = default;
};

struct ServerBook {
  std::uint32_t schema_version = 1;
  std::vector<ServerProfile> servers;
  // Order matters, as the vectors compare element by element: the same two servers swapped make an
  // unequal book.
  friend bool operator==(const ServerBook&, const ServerBook&) = default;
};

StoreResult<void> validate_server(const ServerProfile& server);
StoreResult<void> validate_servers(const ServerBook& book);

template <>
struct BookTraits<ServerBook> {
  static constexpr std::string_view file_name = "servers.qrb.toml";
  // A pointer to member, not a list: `book.*records` yields the servers of the book at hand.
  static constexpr auto records = &ServerBook::servers;
  static StoreResult<void> validate(const ServerBook& book);
  static bool before(const ServerProfile& a, const ServerProfile& b);
};

}  // namespace qrb::config

// The quoted keys are the file's format; renaming a data member leaves them alone, changing a key
// does not.
QRB_FIELDS(qrb::config::ServerProfile, field("id", &ServerProfile::id), field("name", &ServerProfile::name),
           field("addr", &ServerProfile::addr), field("note", &ServerProfile::note, kOmitEmpty),
           field("created_at", &ServerProfile::created_at), field("updated_at", &ServerProfile::updated_at));

QRB_FIELDS(qrb::config::ServerBook, field("schema_version", &ServerBook::schema_version),
           field("servers", &ServerBook::servers, kDefaulted));
