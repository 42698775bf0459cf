#pragma once
// The changing operations that the books keyed by id share: add, update and remove are each
// a load of the whole stored book, a change, and a save of the whole book. The books differ
// only in how a record is made, what it keeps on update and how it is validated.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/book.hpp"

namespace qrb::config {

template <Book B>
using BookRecord = typename std::decay_t<decltype(std::declval<B&>().*(BookTraits<B>::records))>::value_type;

// "server", "member", "service", "acl rule": the record's name in the store's messages.
std::string_view record_label(NameKind kind);

// "<label> name already exists: `<name>`" on the book's name field.
StoreError name_exists_error(NameKind kind, std::string_view name);

// "<label> not found: <id>", with the id as given.
StoreError record_not_found(NameKind kind, std::string_view id);

// Every change starts here, so a stored book that does not validate blocks it.
template <Book B>
StoreResult<B> open_book_for_change(const ConfigStore& store) {
  QRB_TRY(store.ensure_layout());
  return load_book<B>(store);
}

// Whether a record, other than those with `own_id`, already carries `name` (exact bytes).
template <class R>
bool name_taken(const std::vector<R>& records, std::string_view name,
                std::optional<std::string_view> own_id = std::nullopt) {
  return std::any_of(records.begin(), records.end(),
                     [&](const R& r) { return r.name == name && (!own_id || r.id != *own_id); });
}

// Name first, then id, both as bytes (std::string compares as unsigned bytes).
template <class R>
bool name_then_id_before(const R& a, const R& b) {
  if (a.name != b.name) return a.name < b.name;
  return a.id < b.id;
}

// The name is tested against the stored records before the new record is made or validated,
// so a repeated name is what a caller hears about even when other fields are wrong too.
template <Book B, class Make, class Validate>
StoreResult<BookRecord<B>> add_record(const ConfigStore& store, NameKind kind, std::string_view name,
                                      Make&& make, Validate&& validate) {
  QRB_ASSIGN(B book, open_book_for_change<B>(store));
  auto& records = book.*(BookTraits<B>::records);
  if (name_taken(records, name)) return fail(name_exists_error(kind, name));
  BookRecord<B> record = make();
  QRB_TRY(validate(record));
  records.push_back(record);
  QRB_TRY(save_book(store, std::move(book)));
  return record;
}

// Changes the first record with the id; `rebuild` turns the stored record into the new one.
template <Book B, class Rebuild, class Validate>
StoreResult<BookRecord<B>> update_record(const ConfigStore& store, NameKind kind, std::string_view id,
                                         std::string_view name, Rebuild&& rebuild, Validate&& validate) {
  QRB_ASSIGN(B book, open_book_for_change<B>(store));
  auto& records = book.*(BookTraits<B>::records);
  auto found = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id == id; });
  if (found == records.end()) return fail(record_not_found(kind, id));
  if (name_taken(records, name, id)) return fail(name_exists_error(kind, name));
  BookRecord<B> record = rebuild(std::as_const(*found));
  QRB_TRY(validate(record));
  *found = record;
  QRB_TRY(save_book(store, std::move(book)));
  return record;
}

// Removes every record with the id; nothing is written when none had it.
template <Book B>
StoreResult<void> remove_record(const ConfigStore& store, NameKind kind, std::string_view id) {
  QRB_ASSIGN(B book, open_book_for_change<B>(store));
  auto& records = book.*(BookTraits<B>::records);
  if (std::erase_if(records, [&](const auto& r) { return r.id == id; }) == 0)
    return fail(record_not_found(kind, id));
  return save_book(store, std::move(book));
}

}  // namespace qrb::config
