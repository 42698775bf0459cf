#include "qrb/ipc/instance_input_numbers.hpp"

#include <cstdint>
#include <string>

#include "qrb/config/store_error_api.hpp"
#include "qrb/config/text.hpp"
#include "qrb/ipc/api_instance_inputs.hpp"

namespace qrb::ipc {
namespace {

using config::ApiError;
using config::JsonValue;

// A member of a record in either form: by key, or by its place in the declaration.
template <class R>
const JsonValue* member(const JsonValue* record, std::string_view key) {
  if (!record) return nullptr;
  if (record->is_object()) {
    auto it = record->find(std::string(key));
    return it == record->end() ? nullptr : &*it;
  }
  if (record->is_array()) {
    const std::size_t i = config::field_index<R>(key);
    return i < record->size() ? &(*record)[i] : nullptr;
  }
  return nullptr;
}

// The refused value as quoted back: a pasted page of text is cut short.
std::string shortened(const std::string& text) {
  constexpr std::size_t kMaxBytes = 40;
  if (text.size() <= kMaxBytes) return text;
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size() && i <= kMaxBytes;) {
    end = i;
    config::next_char(text, i);
  }
  return text.substr(0, end) + "…";
}

struct NumberRule {
  const char* field;  // the store's field path
  const char* allowed;
  bool null_is_absent;
};

// Values the reader would refuse: no whole number, or one outside 0..=65535. The values that
// fit but are not allowed (a listen port 0) are left to the store's rules.
std::optional<ApiError> refused(const JsonValue* v, const NumberRule& rule) {
  if (!v || (v->is_null() && rule.null_is_absent)) return std::nullopt;
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= 65535) return std::nullopt;
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    const auto n = v->get<std::int64_t>();
    if (n >= 0 && n <= 65535) return std::nullopt;
  }
  const std::string got = shortened(config::dump_json(*v));
  return config::store_error_to_api(config::StoreError::invalid_field(
      rule.field, std::string("must be ") + rule.allowed + ", got `" + got + "`"));
}

template <class Input>
std::optional<ApiError> number_error(const JsonValue* input) {
  const JsonValue* listeners = member<Input>(input, "listeners");
  const JsonValue* advanced = member<Input>(input, "advanced");
  if (listeners && listeners->is_null()) listeners = nullptr;
  if (advanced && advanced->is_null()) advanced = nullptr;
  using L = config::ListenersSection;
  const std::pair<const JsonValue*, NumberRule> checks[] = {
      {member<L>(listeners, "tcp"), {"listeners.tcp", "a whole number 1..=65535", false}},
      {member<L>(listeners, "udp"), {"listeners.udp", "a whole number 1..=65535", false}},
      {member<L>(listeners, "wg"), {"listeners.wg", "0 (disabled) or a whole number 1024..=65535", false}},
      {member<Input>(input, "socks5Port"), {"socks5_port", "0 (none) or a whole number 1..=65535", true}},
      {member<config::AdvancedFlags>(advanced, "mtu"), {"advanced.mtu", "a whole number 1..=65535", false}},
  };
  for (const auto& [value, rule] : checks)
    if (auto e = refused(value, rule)) return e;
  return std::nullopt;
}

}  // namespace

std::optional<ApiError> create_input_number_error(const JsonValue* input) {
  return number_error<CreateInstanceInput>(input);
}

std::optional<ApiError> update_input_number_error(const JsonValue* patch) {
  return number_error<UpdateInstanceInput>(patch);
}

}  // namespace qrb::ipc
