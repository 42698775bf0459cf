#pragma once
// The numbers of an instance's settings as the page sends them, looked at before the input is
// read: a port or an MTU out of range (or no whole number at all) is refused naming its field,
// as the store's own field refusals are, instead of with the reader's words about the record.
#include <optional>

#include "qrb/config/api_error.hpp"
#include "qrb/config/json_codec.hpp"

namespace qrb::ipc {

// `input` is the `input` of create_instance or the `patch` of update_instance (object or array
// form), null when absent. Nothing when every number there fits; the reader then takes the
// input as always.
std::optional<config::ApiError> create_input_number_error(const config::JsonValue* input);
std::optional<config::ApiError> update_input_number_error(const config::JsonValue* patch);

}  // namespace qrb::ipc
