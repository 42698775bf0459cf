#pragma once
// services.qrb.toml: services reached through an instance's virtual network.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/book.hpp"
#include "qrb/config/fields.hpp"

namespace qrb::config {

// Only `Custom` may have no port (port 0).
enum class ServiceKind { Http, Https, Rdp, Ssh, Smb, Custom };

struct ServiceProfile {
  std::string id;
  std::string name;
  ServiceKind kind = ServiceKind::Custom;
  // Need not name an existing instance; kept when that instance is deleted.
  std::string instance_id;
  std::string host;        // host name or IPv4 address inside the virtual network
  std::uint16_t port = 0;  // 0: no port
  std::string username;
  std::string note;
  std::string created_at;
  std::string updated_at;

  // Trimmed name, instance id and host, empty username and note, a fresh id, one time stamp.
  static ServiceProfile create(std::string_view name, ServiceKind kind, std::string_view instance_id,
                               std::string_view host, std::uint16_t port);

  // "host:port", or the host alone when there is no port.
  std::string endpoint_text() const;

  friend bool operator==(const ServiceProfile&, const ServiceProfile&) = default;
};

struct ServiceBook {
  std::uint32_t schema_version = 1;
  std::vector<ServiceProfile> services;
  friend bool operator==(const ServiceBook&, const ServiceBook&) = default;
};

StoreResult<void> validate_service(const ServiceProfile& service);
StoreResult<void> validate_services(const ServiceBook& book);

template <>
struct BookTraits<ServiceBook> {
  static constexpr std::string_view file_name = "services.qrb.toml";
  static constexpr auto records = &ServiceBook::services;
  static StoreResult<void> validate(const ServiceBook& book);
  static bool before(const ServiceProfile& a, const ServiceProfile& b);
};

}  // namespace qrb::config

QRB_ENUM_NAMES(qrb::config::ServiceKind, "http", "https", "rdp", "ssh", "smb", "custom");

QRB_FIELDS(qrb::config::ServiceProfile, field("id", &ServiceProfile::id),
           field("name", &ServiceProfile::name), field("kind", &ServiceProfile::kind),
           field("instance_id", &ServiceProfile::instance_id), field("host", &ServiceProfile::host),
           field("port", &ServiceProfile::port), field("username", &ServiceProfile::username, kOmitEmpty),
           field("note", &ServiceProfile::note, kOmitEmpty), field("created_at", &ServiceProfile::created_at),
           field("updated_at", &ServiceProfile::updated_at));

QRB_FIELDS(qrb::config::ServiceBook, field("schema_version", &ServiceBook::schema_version),
           field("services", &ServiceBook::services, kDefaulted));
