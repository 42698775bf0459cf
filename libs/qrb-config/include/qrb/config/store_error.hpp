#pragma once
// The store's error value, with the exact text of every store failure.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include "qrb/platform/result.hpp"

namespace qrb::config {

class StoreError {
 public:
  enum class Kind {
    Io,
    TomlParse,
    TomlSerialize,
    Json,
    SchemaVersion,
    InvalidField,
    InstanceNotFound,
    SecretUnresolved,
    HomeNotFound,
    Message,
  };

  static StoreError io(const std::filesystem::path& path, const std::error_code& ec);
  static StoreError io(const std::filesystem::path& path, std::string os_error_text);
  static StoreError toml_parse(const std::filesystem::path& path, std::string reader_message);
  static StoreError toml_serialize(std::string writer_message);
  static StoreError json(std::string message);
  static StoreError schema_version(std::uint32_t found, std::uint32_t expected = 1);
  static StoreError invalid_field(std::string field, std::string message);
  static StoreError instance_not_found(std::string id);
  static StoreError secret_unresolved(std::string reference, std::string reason);
  static StoreError home_not_found();
  static StoreError message(std::string text);

  Kind kind() const { return kind_; }
  // Io, TomlParse: the path in display form.
  const std::string& path() const { return path_; }
  // InvalidField: the field path; SecretUnresolved: the reference.
  const std::string& field() const { return field_; }
  const std::string& reference() const { return field_; }
  // InvalidField: the message; SecretUnresolved: the reason; InstanceNotFound: the id;
  // Io: the OS error text; TomlParse/TomlSerialize/Json: the underlying message; Message: the text.
  const std::string& detail() const { return text_; }
  std::uint32_t found() const { return found_; }
  std::uint32_t expected() const { return expected_; }

  std::string to_string() const;

  friend bool operator==(const StoreError&, const StoreError&) = default;

 private:
  StoreError(Kind k) : kind_(k) {}
  Kind kind_;
  std::string path_;
  std::string field_;
  std::string text_;
  std::uint32_t found_ = 0;
  std::uint32_t expected_ = 1;
};

std::ostream& operator<<(std::ostream& os, const StoreError& e);

template <class T>
using StoreResult = Result<T, StoreError>;

}  // namespace qrb::config
