#pragma once
// The shape every book file shares: schema_version first, one array of tables under the
// book's list key, lenient reading, validation on load and save, a stable byte-wise sort.
//
// A book declares its fields with QRB_FIELDS (schema_version required, the list defaulted)
// and specialises BookTraits:
//   template <> struct BookTraits<ServerBook> {
//     static constexpr std::string_view file_name = "servers.qrb.toml";
//     static constexpr auto records = &ServerBook::servers;
//     static StoreResult<void> validate(const ServerBook&);          // after the version rule
//     static bool before(const ServerProfile& a, const ServerProfile& b);  // sort order
//   };
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "qrb/config/config_store.hpp"
#include "qrb/config/toml_codec.hpp"
#include "qrb/platform/fs.hpp"

namespace qrb::config {

template <class B>
struct BookTraits;

template <class B>
concept Book = Record<B> && requires(const B& b) {
  {b.schema_version};
  BookTraits<B>::file_name;
  BookTraits<B>::records;
};

// Which book a duplicate name belongs to; chooses the field path and the message.
enum class NameKind { Server, Member, Service, Acl };

StoreError duplicate_name_error(NameKind kind, std::string_view name);

// Walks records in order: each record's own rules first, then its name against those before it.
template <class R, class ValidateOne>
StoreResult<void> validate_unique_records(const std::vector<R>& records, NameKind kind,
                                          ValidateOne&& validate_one) {
  std::set<std::string, std::less<>> seen;
  for (const R& r : records) {
    QRB_TRY(validate_one(r));
    if (!seen.insert(r.name).second) return fail(duplicate_name_error(kind, r.name));
  }
  return {};
}

// Names alone, for records already validated one by one.
template <class R>
StoreResult<void> check_unique_names(const std::vector<R>& records, NameKind kind) {
  return validate_unique_records(records, kind, [](const R&) { return StoreResult<void>{}; });
}

StoreResult<void> check_schema_version(std::uint32_t found);

// The check of a text file's bytes: Io error with the path unless it is UTF-8.
StoreResult<void> check_utf8_text(const fs::path& path, std::string_view text);

template <Book B>
StoreResult<void> validate_book(const B& book) {
  QRB_TRY(check_schema_version(book.schema_version));
  return BookTraits<B>::validate(book);
}

template <Book B>
StoreResult<B> load_book(const ConfigStore& store) {
  fs::path path = store.book_file(BookTraits<B>::file_name);
  // "Does not exist" is the only absence; any other failure to read is an Io error.
  QRB_ASSIGN(std::optional<std::string> text, store.read_home_text(path));
  if (!text) return B{};
  QRB_ASSIGN(B book, parse_record<B>(*text, path));
  QRB_TRY(validate_book(book));
  return book;
}

template <Book B>
StoreResult<void> save_book(const ConfigStore& store, B book) {
  QRB_TRY(validate_book(book));
  auto& records = book.*(BookTraits<B>::records);
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return BookTraits<B>::before(a, b); });
  return store.write_home_file(store.book_file(BookTraits<B>::file_name), record_to_toml_text(book));
}

}  // namespace qrb::config
