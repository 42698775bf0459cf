#pragma once
// The answers to a book's field validation failures, one table per record.
#include <initializer_list>
#include <string_view>

#include "qrb/config/api_error.hpp"
#include "qrb/config/store_error.hpp"

namespace qrb::ipc {

struct FieldRow {
  std::string_view field;
  std::string_view message;
  std::string_view hint;
};

// A field validation failure of the store by its field path, as B1005; the last row answers
// any other field of that record. Other store failures keep the store's own text as detail.
config::ApiError field_error(const config::StoreError& e, std::initializer_list<FieldRow> rows);

}  // namespace qrb::ipc
