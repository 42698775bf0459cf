/*
 * Builds and checks member records and gives ConfigStore its member operations. Most of them go
 * through the shared book templates, which take their validity and ordering rules from
 * BookTraits<MemberBook>. Marking an invitation is written out here instead: it opens the book for
 * change, edits the record in place and saves the whole book.
 */
#include "qrb/config/member_book.hpp"

#include <algorithm>

#include "qrb/config/book_ops.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/config/text.hpp"
#include "qrb/platform/random.hpp"
#include "record_rules.hpp"

namespace qrb::config {

MemberProfile MemberProfile::create(std::string_view name, MemberRole role) {
  // Read once, so that both times of a new record are equal.
  std::string now = utc_timestamp();
  return MemberProfile{.id = platform::new_uuid_v7(),
                       .name = std::string(trim_unicode(name)),
                       .role = role,
                       .instance_id = std::nullopt,
                       .note = {},
                       .last_invited_at = std::nullopt,
                       .created_at = now,
                       .updated_at = now};
}

// Surrounding blanks are not refused here: the constructor and the callers trim.
StoreResult<void> validate_member(const MemberProfile& m) {
  QRB_TRY(rules::check_name("member.name", m.name, {.refuse_surrounding_space = false}));
  return rules::check_max_chars("member.note", m.note);
}

StoreResult<void> validate_members(const MemberBook& book) { return validate_book(book); }

StoreResult<void> BookTraits<MemberBook>::validate(const MemberBook& book) {
  return validate_unique_records(book.members, NameKind::Member, validate_member);
}

bool BookTraits<MemberBook>::before(const MemberProfile& a, const MemberProfile& b) {
  return name_then_id_before(a, b);
}

StoreResult<std::vector<MemberProfile>> ConfigStore::load_members() const {
  QRB_ASSIGN(MemberBook book, list_members());
  // The move is needed: a member of a local object is not moved implicitly on return, and the list
  // would be copied.
  return std::move(book.members);
}

StoreResult<MemberBook> ConfigStore::list_members() const { return load_book<MemberBook>(*this); }

StoreResult<void> ConfigStore::save_members(MemberBook book) const {
  return save_book(*this, std::move(book));
}

StoreResult<MemberProfile> ConfigStore::add_member(MemberProfile member) const {
  return add_record<MemberBook>(
      *this, NameKind::Member, member.name,
      [&] {
        // Times set by the caller are overwritten; the id is kept as passed.
        member.created_at = member.updated_at = utc_timestamp();
        // Returns a copy, so the member.name handed over above stays intact.
        return member;
      },
      validate_member);
}

StoreResult<MemberProfile> ConfigStore::update_member(std::string_view id, MemberProfile member) const {
  return update_record<MemberBook>(
      *this, NameKind::Member, id, member.name,
      [&](const MemberProfile& stored) {
        // The id, creation time and last invitation come from the stored record, whatever the
        // caller sent. Everything else, instance_id included, is taken from the caller.
        member.id = stored.id;
        member.created_at = stored.created_at;
        member.last_invited_at = stored.last_invited_at;
        member.updated_at = utc_timestamp();
        return member;
      },
      validate_member);
}

StoreResult<void> ConfigStore::remove_member(std::string_view id) const {
  return remove_record<MemberBook>(*this, NameKind::Member, id);
}

StoreResult<MemberProfile> ConfigStore::mark_member_invited(std::string_view member_id,
                                                            std::string_view instance_id) const {
  QRB_ASSIGN(MemberBook book, open_book_for_change<MemberBook>(*this));
  auto found = std::find_if(book.members.begin(), book.members.end(),
                            [&](const MemberProfile& m) { return m.id == member_id; });
  // An unknown id ends here, before anything is changed or saved.
  if (found == book.members.end()) return fail(record_not_found(NameKind::Member, member_id));
  found->instance_id = std::string(instance_id);
  found->last_invited_at = found->updated_at = utc_timestamp();
  // Copied before the save, because found points into the book that is moved away next.
  MemberProfile result = *found;
  QRB_TRY(save_members(std::move(book)));
  return result;
}

}  // namespace qrb::config
