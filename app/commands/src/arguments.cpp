#include "arguments.hpp"

#include "qrb/platform/fs.hpp"

namespace qrb::commands {

using config::JsonValue;

Arguments::Arguments(std::string_view command, const Request& request)
    : command_(command), bytes_(request.bytes_payload) {
  if (bytes_ || request.args_json.empty()) return;
  auto parsed = config::parse_json(request.args_json);
  if (parsed) {
    payload_ = std::move(parsed).value();
  } else {
    parse_error_ = std::move(parsed).error();
  }
}

ArgumentError Arguments::error(std::string_view key, std::string_view reason) const {
  // The reason may quote the payload's own bytes (a parser's "last read: …"): the answer must
  // stay valid UTF-8 whatever was sent.
  return {platform::lossy_utf8("invalid args `" + std::string(key) + "` for command `" + command_ +
                               "`: " + std::string(reason))};
}

ArgResult<const JsonValue*> Arguments::lookup(std::string_view key) const {
  if (bytes_)
    return fail(error(key, "command " + command_ + " expected a value for key " + std::string(key) +
                               " but the IPC call used a bytes payload"));
  if (parse_error_) return fail(error(key, *parse_error_));
  if (!payload_.is_object()) return static_cast<const JsonValue*>(nullptr);
  auto it = payload_.find(std::string(key));
  return it == payload_.end() ? nullptr : &*it;
}

ArgResult<const JsonValue*> Arguments::required(std::string_view key) const {
  QRB_ASSIGN(const JsonValue* v, lookup(key));
  if (!v) return fail(error(key, "command " + command_ + " missing required key " + std::string(key)));
  return v;
}

ArgResult<std::string> Arguments::text(std::string_view key) const { return record<std::string>(key); }

ArgResult<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
  QRB_ASSIGN(const JsonValue* v, lookup(key));
  if (!v || v->is_null()) return std::optional<std::string>();
  auto r = config::read_json<std::string>(*v);
  if (!r) return fail(error(key, r.error()));
  return std::optional<std::string>(std::move(r).value());
}

ArgResult<bool> Arguments::flag(std::string_view key) const {
  QRB_ASSIGN(const JsonValue* v, lookup(key));
  if (!v || v->is_null()) return false;
  auto r = config::read_json<bool>(*v);
  if (!r) return fail(error(key, r.error()));
  return *r;
}

ArgResult<std::optional<std::uint64_t>> Arguments::optional_count(std::string_view key) const {
  QRB_ASSIGN(const JsonValue* v, lookup(key));
  if (!v || v->is_null()) return std::optional<std::uint64_t>();
  auto r = config::read_json<std::uint64_t>(*v);
  if (!r) return fail(error(key, r.error()));
  return std::optional<std::uint64_t>(*r);
}

const JsonValue* Arguments::find(std::string_view key) const {
  auto v = lookup(key);
  return v ? *v : nullptr;
}

ArgResult<JsonValue> Arguments::optional_json(std::string_view key) const {
  QRB_ASSIGN(const JsonValue* v, lookup(key));
  if (!v) return JsonValue(nullptr);
  return *v;
}

}  // namespace qrb::commands
