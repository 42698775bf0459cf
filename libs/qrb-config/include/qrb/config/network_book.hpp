#pragma once
// networks.qrb.toml: notes and address ranges of virtual networks, keyed by network name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/book.hpp"
#include "qrb/config/fields.hpp"

namespace qrb::config {

struct NetworkProfile {
  std::string name;
  std::string note;
  // Absent means no range; an empty text is an invalid range, not an absent one.
  std::optional<std::string> cidr;
  std::string created_at;
  std::string updated_at;

  // Trimmed name, empty note, no range, one time stamp for both stamps.
  static NetworkProfile create(std::string_view name);

  friend bool operator==(const NetworkProfile&, const NetworkProfile&) = default;
};

struct NetworkBook {
  std::uint32_t schema_version = 1;
  std::vector<NetworkProfile> networks;
  friend bool operator==(const NetworkBook&, const NetworkBook&) = default;
};

StoreResult<void> validate_network(const NetworkProfile& network);

// Names are not required to be unique here: the upsert keeps one entry per name.
template <>
struct BookTraits<NetworkBook> {
  static constexpr std::string_view file_name = "networks.qrb.toml";
  static constexpr auto records = &NetworkBook::networks;
  static StoreResult<void> validate(const NetworkBook& book);
  static bool before(const NetworkProfile& a, const NetworkProfile& b);
};

}  // namespace qrb::config

QRB_FIELDS(qrb::config::NetworkProfile, field("name", &NetworkProfile::name),
           field("note", &NetworkProfile::note, kOmitEmpty), field("cidr", &NetworkProfile::cidr),
           field("created_at", &NetworkProfile::created_at),
           field("updated_at", &NetworkProfile::updated_at));

QRB_FIELDS(qrb::config::NetworkBook, field("schema_version", &NetworkBook::schema_version),
           field("networks", &NetworkBook::networks, kDefaulted));
