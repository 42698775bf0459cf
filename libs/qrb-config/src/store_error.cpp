/*
 * Builds the errors of the config store and turns them into text. Each factory fixes a kind and
 * fills just the members that kind needs; path_, field_ and text_ are shared between kinds, so
 * their meaning depends on the kind. to_string switches on it and reads the same members back, so
 * a factory and its case have to change together.
 */
#include "qrb/config/store_error.hpp"

#include "qrb/platform/fs.hpp"

namespace qrb::config {

// Turns the code into text and leaves the rest to the overload below.
StoreError StoreError::io(const std::filesystem::path& path, const std::error_code& ec) {
  return io(path, platform::error_text(ec));
}

// The path is stored as display text, ready to go into a message.
StoreError StoreError::io(const std::filesystem::path& path, std::string os_error_text) {
  StoreError e(Kind::Io);
  e.path_ = platform::display_path(path);
  e.text_ = std::move(os_error_text);
  return e;
}

StoreError StoreError::toml_parse(const std::filesystem::path& path, std::string msg) {
  StoreError e(Kind::TomlParse);
  e.path_ = platform::display_path(path);
  e.text_ = std::move(msg);
  return e;
}

StoreError StoreError::toml_serialize(std::string msg) {
  StoreError e(Kind::TomlSerialize);
  e.text_ = std::move(msg);
  return e;
}

StoreError StoreError::json(std::string msg) {
  StoreError e(Kind::Json);
  e.text_ = std::move(msg);
  return e;
}

StoreError StoreError::schema_version(std::uint32_t found, std::uint32_t expected) {
  StoreError e(Kind::SchemaVersion);
  e.found_ = found;
  e.expected_ = expected;
  return e;
}

StoreError StoreError::invalid_field(std::string field, std::string message) {
  StoreError e(Kind::InvalidField);
  e.field_ = std::move(field);
  e.text_ = std::move(message);
  return e;
}

// text_ holds the bare id here, not a sentence; to_string puts the words around it.
StoreError StoreError::instance_not_found(std::string id) {
  StoreError e(Kind::InstanceNotFound);
  e.text_ = std::move(id);
  return e;
}

// field_ carries the reference, which to_string prints between backticks, and text_ the reason.
StoreError StoreError::secret_unresolved(std::string reference, std::string reason) {
  StoreError e(Kind::SecretUnresolved);
  e.field_ = std::move(reference);
  e.text_ = std::move(reason);
  return e;
}

StoreError StoreError::home_not_found() { return StoreError(Kind::HomeNotFound); }

StoreError StoreError::message(std::string text) {
  StoreError e(Kind::Message);
  e.text_ = std::move(text);
  return e;
}

std::string StoreError::to_string() const {
  switch (kind_) {
    case Kind::Io:
      return "io error at " + path_ + ": " + text_;
    case Kind::TomlParse:
      return "toml parse error at " + path_ + ": " + text_;
    case Kind::TomlSerialize:
      return "toml serialize error: " + text_;
    case Kind::Json:
      return "json error: " + text_;
    case Kind::SchemaVersion:
      // With found 2 and expected 1: `schema_version 2 is not supported (expected 1)`.
      return "schema_version " + std::to_string(found_) + " is not supported (expected " +
             std::to_string(expected_) + ")";
    case Kind::InvalidField:
      return "invalid field `" + field_ + "`: " + text_;
    case Kind::InstanceNotFound:
      return "instance `" + text_ + "` not found";
    case Kind::SecretUnresolved:
      return "secret `" + field_ + "` cannot be resolved: " + text_;
    case Kind::HomeNotFound:
      return "home directory not found (USERPROFILE / HOME both unset)";
    case Kind::Message:
      return text_;
  }
  return text_;
}

std::ostream& operator<<(std::ostream& os, const StoreError& e) { return os << e.to_string(); }

}  // namespace qrb::config
