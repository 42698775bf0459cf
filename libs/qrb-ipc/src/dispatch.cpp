#include "qrb/ipc/dispatch.hpp"

#include <array>
#include <utility>

#include "qrb/config/text.hpp"
#include "qrb/ipc/backend_commands.hpp"

namespace qrb::ipc {

namespace dispatch_detail {

using config::ApiError;
using config::JsonValue;

const JsonValue* find_key(const JsonValue& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

ApiError missing_key(std::string_view key) {
  const std::string k(key);
  return ApiError::make("B1005", "缺少参数 `" + k + "`", "检查调用方入参结构")
      .with_detail("missing key `" + k + "`");
}

ApiError refused_value(std::string_view key, std::string reader_text) {
  return ApiError::make("B1005", "参数 `" + std::string(key) + "` 结构不合法",
                        "对照 api 定义检查字段名与类型")
      .with_detail(std::move(reader_text));
}

}  // namespace dispatch_detail

namespace {

using config::ApiError;
using config::JsonValue;
using namespace dispatch_detail;

// The dispatcher's reading: texts and records are refused with B1005 records; flags, counts
// and optional texts of another type read as absent. Answers are trees.
struct DispatchPath {
  using Answer = Result<JsonValue, ApiError>;
  const JsonValue& args;

  Result<std::string, ApiError> text(std::string_view key) const { return take_str_arg(args, key); }
  Result<bool, ApiError> flag(std::string_view key) const { return take_flag_arg(args, key); }
  Result<std::optional<std::string>, ApiError> optional_text(std::string_view key) const {
    return take_opt_str_arg(args, key);
  }
  Result<std::optional<std::uint64_t>, ApiError> optional_count(std::string_view key) const {
    return take_count_arg(args, key);
  }
  template <class T>
  Result<T, ApiError> record(std::string_view key) const {
    return take_arg<T>(args, key);
  }
  const JsonValue* raw(std::string_view key) const { return find_key(args, key); }

  Answer refuse(ApiError e) const { return fail(std::move(e)); }
  template <class T>
  Answer answer(Result<T, ApiError> r) const {
    if (!r) return fail(std::move(r).error());
    if constexpr (std::is_void_v<T>) {
      return JsonValue(nullptr);
    } else {
      return config::to_json_value(*r);
    }
  }
  template <class T>
  Answer value(const T& v) const {
    return config::to_json_value(v);
  }
  Answer internal_error() const { return fail(ApiError::internal()); }
  kernel::ProgressCallback download_progress() const { return {}; }
};

}  // namespace

Result<std::string, ApiError> take_str_arg(const JsonValue& args, std::string_view key) {
  const auto* v = find_key(args, key);
  if (!v) return fail(missing_key(key));
  auto text = config::read_json<std::string>(*v);
  if (!text) return fail(refused_value(key, std::move(text).error()));
  if (config::is_blank(*text))
    return fail(ApiError::make("B1005", "参数 `" + std::string(key) + "` 不能为空", "检查调用方入参"));
  return std::move(text).value();
}

bool take_flag_arg(const JsonValue& args, std::string_view key) {
  const auto* v = find_key(args, key);
  return v && v->is_boolean() && v->get<bool>();
}

std::optional<std::uint64_t> take_count_arg(const JsonValue& args, std::string_view key) {
  const auto* v = find_key(args, key);
  if (!v || !v->is_number_unsigned()) return std::nullopt;
  return v->get<std::uint64_t>();
}

std::optional<std::string> take_opt_str_arg(const JsonValue& args, std::string_view key) {
  const auto* v = find_key(args, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

bool is_dispatch_name(std::string_view name) { return find_backend_command(name).has_value(); }

Result<JsonValue, ApiError> dispatch(SharedBackend& backend, std::string_view name, JsonValue args) {
  auto cmd = find_backend_command(name);
  if (!cmd)
    return fail(
        ApiError::make("B1006", "未知命令 `" + std::string(name) + "`", "前后端版本不一致，请重新构建前端"));
  DispatchPath path{args};
  return run_backend_command(path, &backend, *cmd);
}

}  // namespace qrb::ipc
