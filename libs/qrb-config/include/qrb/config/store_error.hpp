#pragma once
// The store's error value, with the exact text of every store failure.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "qrb/platform/error_record.hpp"
#include "qrb/platform/result.hpp"

namespace qrb::config {

// X(Kind, factory, text, arguments): the factory takes the named fields in the order listed.
#define QRB_STORE_ERRORS(X)                                                                                \
  X(Io, io, "io error at {path}: {detail}", path, detail)                                                  \
  X(TomlParse, toml_parse, "toml parse error at {path}: {detail}", path, detail)                           \
  X(TomlSerialize, toml_serialize, "toml serialize error: {detail}", detail)                               \
  X(Json, json, "json error: {detail}", detail)                                                            \
  X(SchemaVersion, schema_version, "schema_version {found} is not supported (expected {expected})", found, \
    expected)                                                                                              \
  X(InvalidField, invalid_field, "invalid field `{field}`: {detail}", field, detail)                       \
  X(InstanceNotFound, instance_not_found, "instance `{detail}` not found", detail)                         \
  X(SecretUnresolved, secret_unresolved, "secret `{field}` cannot be resolved: {detail}", field, detail)   \
  X(HomeNotFound, home_not_found, "home directory not found (USERPROFILE / HOME both unset)")              \
  X(Message, message, "{detail}", detail)                                                                  \
  X(NotOwnPlace, not_own_place,                                                                            \
    "{path} is a link or not what the home keeps there; nothing goes through it", path)

enum class StoreErrorKind { QRB_STORE_ERRORS(QRB_ERROR_KIND) };

class StoreError : public platform::ErrorRecord<StoreError, StoreErrorKind, 5> {
  QRB_ERROR_RECORD(StoreError, QRB_STORE_ERRORS)

 public:
  static constexpr std::array<platform::ErrorFieldSpec, 5> kFields{
      {{"path", true}, {"field"}, {"detail"}, {"found"}, {"expected"}}};

  // Io, TomlParse, NotOwnPlace: the path in display form.
  const std::string& path() const { return text_of("path"); }
  // InvalidField: the field path; SecretUnresolved: the reference.
  const std::string& field() const { return text_of("field"); }
  const std::string& reference() const { return text_of("field"); }
  // InvalidField: the message; SecretUnresolved: the reason; InstanceNotFound: the id;
  // Io: the OS error text; TomlParse/TomlSerialize/Json: the underlying message; Message: the text.
  const std::string& detail() const { return text_of("detail"); }
  std::uint32_t found() const { return static_cast<std::uint32_t>(number_of("found")); }
  std::uint32_t expected() const { return static_cast<std::uint32_t>(number_of("expected")); }
};

template <class T>
using StoreResult = Result<T, StoreError>;

// A failure at `path` of the home: a link or something else where a folder or file of ours should
// be (ELOOP, ENOTDIR) is NotOwnPlace, anything else Io.
StoreError place_error(const std::filesystem::path& path, const std::error_code& ec);

}  // namespace qrb::config
