/*
 * Picks the answer to a refused field from the caller's rows, with the last row preset, so the
 * list must hold at least one.
 */
#include "field_errors.hpp"

#include "qrb/config/store_error_api.hpp"

namespace qrb::ipc {

config::ApiError field_error(const config::StoreError& e, std::initializer_list<FieldRow> rows) {
  if (e.kind() != config::StoreError::Kind::InvalidField) return config::store_error_to_api(e);
  const FieldRow* pick = rows.end() - 1;
  for (const auto& r : rows)
    if (r.field == e.field()) pick = &r;
  return config::ApiError::make("B1005", pick->message, pick->hint);
}

}  // namespace qrb::ipc
