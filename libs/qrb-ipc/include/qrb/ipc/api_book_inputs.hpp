/*
 * Defines the request records of the address-book and access-rule commands and, outside the
 * namespace, the tables that tie their members to JSON keys. Member initialisers and tables work
 * together: a key marked kDefaulted may be left out, and the member then keeps its initial value.
 * Multi-word keys are camelCase here (instanceId, localPort, remoteCidr), while the matching views
 * answer in snake_case, so the two key sets are not interchangeable.
 */
#pragma once
// Address-book and access-rule records as the interface sends them. Shape only: names may
// be blank and ports 0 here; the book operations trim and validate.
#include <cstdint>
#include <optional>
#include <string>

#include "qrb/config/acl_book.hpp"
#include "qrb/config/fields.hpp"
#include "qrb/config/member_book.hpp"
#include "qrb/config/service_book.hpp"

namespace qrb::ipc {

struct UpsertMemberInput {
  std::string name;
  config::MemberRole role = config::MemberRole::Member;
  // Empty stands for a member tied to no instance; services, by contrast, hold a plain string
  // here.
  std::optional<std::string> instance_id;
  std::string note;
};

// Read for adding and for updating a service.
struct AddServiceInput {
  std::string name;
  config::ServiceKind kind = config::ServiceKind::Http;
  std::string instance_id;
  std::string host;
  // The 16-bit type bounds the value to 0..65535; 0 is a real value here, since a service of kind
  // custom may have no port.
  std::uint16_t port = 0;
  std::string username;
  std::string note;
};

struct UpsertNetworkInput {
  std::string name;
  std::string note;
  std::optional<std::string> cidr;
};

// The two server inputs share their keys; only the record name in reader texts differs.
struct AddServerInput {
  std::string name;
  std::string addr;
  std::string note;
};

// A whole record and not a patch: name and addr are plain strings with no "unchanged" state,
// unlike the optionals of UpdateInstanceInput.
struct UpdateServerInput {
  std::string name;
  std::string addr;
  std::string note;
};

struct UpsertAclRuleInput {
  std::string name;
  // Starts true and its key is kDefaulted, so a rule sent without "enabled" is an active one.
  bool enabled = true;
  config::AclAction action = config::AclAction::Allow;
  config::AclDirection direction = config::AclDirection::In;
  config::AclProtocol protocol = config::AclProtocol::Tcp;
  // An absent port stays distinct from port 0, which a plain integer could not express.
  std::optional<std::uint16_t> local_port;
  std::string remote_cidr;
  std::string note;
};

}  // namespace qrb::ipc

// Only "note" is marked kDefaulted. The initial Member role is therefore not a declared fallback
// for a missing "role".
QRB_FIELDS(qrb::ipc::UpsertMemberInput, field("name", &qrb::ipc::UpsertMemberInput::name),
           field("role", &qrb::ipc::UpsertMemberInput::role),
           field("instanceId", &qrb::ipc::UpsertMemberInput::instance_id),
           field("note", &qrb::ipc::UpsertMemberInput::note, kDefaulted));

QRB_FIELDS(qrb::ipc::AddServiceInput, field("name", &qrb::ipc::AddServiceInput::name),
           field("kind", &qrb::ipc::AddServiceInput::kind),
           field("instanceId", &qrb::ipc::AddServiceInput::instance_id),
           field("host", &qrb::ipc::AddServiceInput::host), field("port", &qrb::ipc::AddServiceInput::port),
           field("username", &qrb::ipc::AddServiceInput::username, kDefaulted),
           field("note", &qrb::ipc::AddServiceInput::note, kDefaulted));

QRB_FIELDS(qrb::ipc::UpsertNetworkInput, field("name", &qrb::ipc::UpsertNetworkInput::name),
           field("note", &qrb::ipc::UpsertNetworkInput::note, kDefaulted),
           field("cidr", &qrb::ipc::UpsertNetworkInput::cidr));

QRB_FIELDS(qrb::ipc::AddServerInput, field("name", &qrb::ipc::AddServerInput::name),
           field("addr", &qrb::ipc::AddServerInput::addr),
           field("note", &qrb::ipc::AddServerInput::note, kDefaulted));

QRB_FIELDS(qrb::ipc::UpdateServerInput, field("name", &qrb::ipc::UpdateServerInput::name),
           field("addr", &qrb::ipc::UpdateServerInput::addr),
           field("note", &qrb::ipc::UpdateServerInput::note, kDefaulted));

// The initial values of action, direction and protocol only give the struct a defined state; their
// keys lack kDefaulted, so Allow, In and Tcp are not declared as fallbacks.
QRB_FIELDS(qrb::ipc::UpsertAclRuleInput, field("name", &qrb::ipc::UpsertAclRuleInput::name),
           field("enabled", &qrb::ipc::UpsertAclRuleInput::enabled, kDefaulted),
           field("action", &qrb::ipc::UpsertAclRuleInput::action),
           field("direction", &qrb::ipc::UpsertAclRuleInput::direction),
           field("protocol", &qrb::ipc::UpsertAclRuleInput::protocol),
           field("localPort", &qrb::ipc::UpsertAclRuleInput::local_port),
           field("remoteCidr", &qrb::ipc::UpsertAclRuleInput::remote_cidr),
           field("note", &qrb::ipc::UpsertAclRuleInput::note, kDefaulted));
