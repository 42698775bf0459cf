#pragma once
// acl.qrb.toml: access rules that allow or block traffic to and from private IPv4 ranges.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/book.hpp"
#include "qrb/config/fields.hpp"

namespace qrb::config {

enum class AclAction { Allow, Block };
enum class AclDirection { In, Out };
enum class AclProtocol { Tcp, Udp, Any };

struct AclRule {
  std::string id;
  std::string name;
  bool enabled = true;
  AclAction action = AclAction::Block;
  AclDirection direction = AclDirection::In;
  AclProtocol protocol = AclProtocol::Any;
  // Absent: every port. Must be absent when the protocol is `any`.
  std::optional<std::uint16_t> local_port;
  std::string remote_cidr;
  std::string note;
  std::string created_at;
  std::string updated_at;

  // Trimmed name and range, enabled, empty note, a fresh id and one time stamp.
  static AclRule create(std::string_view name, AclAction action, AclDirection direction, AclProtocol protocol,
                        std::optional<std::uint16_t> local_port, std::string_view remote_cidr);

  // "any", or the protocol and port: "tcp/443", "udp/*".
  std::string port_label() const;

  friend bool operator==(const AclRule&, const AclRule&) = default;
};

struct AclBook {
  std::uint32_t schema_version = 1;
  std::vector<AclRule> rules;
  friend bool operator==(const AclBook&, const AclBook&) = default;
};

StoreResult<void> validate_acl_rule(const AclRule& rule);
StoreResult<void> validate_acl_rules(const AclBook& book);

template <>
struct BookTraits<AclBook> {
  static constexpr std::string_view file_name = "acl.qrb.toml";
  static constexpr auto records = &AclBook::rules;
  static StoreResult<void> validate(const AclBook& book);
  static bool before(const AclRule& a, const AclRule& b);
};

}  // namespace qrb::config

QRB_ENUM_NAMES(qrb::config::AclAction, "allow", "block");
QRB_ENUM_NAMES(qrb::config::AclDirection, "in", "out");
QRB_ENUM_NAMES(qrb::config::AclProtocol, "tcp", "udp", "any");

QRB_FIELDS(qrb::config::AclRule, field("id", &AclRule::id), field("name", &AclRule::name),
           field("enabled", &AclRule::enabled, kDefaulted), field("action", &AclRule::action),
           field("direction", &AclRule::direction), field("protocol", &AclRule::protocol),
           field("local_port", &AclRule::local_port), field("remote_cidr", &AclRule::remote_cidr),
           field("note", &AclRule::note, kOmitEmpty), field("created_at", &AclRule::created_at),
           field("updated_at", &AclRule::updated_at));

QRB_FIELDS(qrb::config::AclBook, field("schema_version", &AclBook::schema_version),
           field("rules", &AclBook::rules, kDefaulted));
