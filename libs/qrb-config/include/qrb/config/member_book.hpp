/*
 * Describes one invited person or device, the book that lists them, and how both map to keys of
 * the TOML file. BookTraits hands generic book code the file name, the list, a check and an
 * ordering, so that code can work on this book without knowing its record type. The field tables
 * at the end pair keys with data members; a new data member needs its own entry there to get a
 * key.
 */
#pragma once
// members.qrb.toml: the people and devices the user invites into an instance's network.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/book.hpp"
#include "qrb/config/fields.hpp"

namespace qrb::config {

enum class MemberRole { Owner, Member, Guest };

struct MemberProfile {
  std::string id;
  std::string name;
  MemberRole role = MemberRole::Member;
  // Not checked against the existing instances.
  std::optional<std::string> instance_id;
  std::string note;
  std::optional<std::string> last_invited_at;
  std::string created_at;
  std::string updated_at;

  // Trimmed name, the role, a fresh id, no instance, note or invitation, one time stamp.
  static MemberProfile create(std::string_view name, MemberRole role);

  // Time stamps count too: two records that differ only in updated_at are unequal.
  friend bool operator==(const MemberProfile&, const MemberProfile&) = default;
};

struct MemberBook {
  std::uint32_t schema_version = 1;
  std::vector<MemberProfile> members;
  friend bool operator==(const MemberBook&, const MemberBook&) = default;
};

StoreResult<void> validate_member(const MemberProfile& member);
StoreResult<void> validate_members(const MemberBook& book);

template <>
struct BookTraits<MemberBook> {
  static constexpr std::string_view file_name = "members.qrb.toml";
  static constexpr auto records = &MemberBook::members;
  static StoreResult<void> validate(const MemberBook& book);
  static bool before(const MemberProfile& a, const MemberProfile& b);
};

}  // namespace qrb::config

// Names pair with enumerators by position, Owner with "owner" and Guest with "guest", so
// reordering one list alone would change the meaning of stored roles.
QRB_ENUM_NAMES(qrb::config::MemberRole, "owner", "member", "guest");

QRB_FIELDS(qrb::config::MemberProfile, field("id", &MemberProfile::id), field("name", &MemberProfile::name),
           field("role", &MemberProfile::role), field("instance_id", &MemberProfile::instance_id),
           field("note", &MemberProfile::note, kOmitEmpty),
           field("last_invited_at", &MemberProfile::last_invited_at),
           field("created_at", &MemberProfile::created_at), field("updated_at", &MemberProfile::updated_at));

QRB_FIELDS(qrb::config::MemberBook, field("schema_version", &MemberBook::schema_version),
           field("members", &MemberBook::members, kDefaulted));
