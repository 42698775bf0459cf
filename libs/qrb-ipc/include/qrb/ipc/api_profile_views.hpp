/*
 * Defines the rows that the member, service, server, network and access-rule commands return. Most
 * repeat a stored record's values and add ones worked out for display, such as an instance name, a
 * running flag or a port label. Those added values are copies taken when the row is built, so they
 * do not follow later changes. Changes are sent back through the separate input records. The field
 * tables at the end fix the keys and write several empty optionals as null.
 */
#pragma once
// Address-book and access-rule rows as the commands answer them: the stored records with
// the values the interface shows beside them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qrb/config/acl_book.hpp"
#include "qrb/config/fields.hpp"
#include "qrb/config/member_book.hpp"
#include "qrb/config/service_book.hpp"

namespace qrb::ipc {

struct MemberView {
  std::string id;
  std::string name;
  config::MemberRole role = config::MemberRole::Member;
  // Read together with instance_name: an id with an empty name points to an instance that is gone,
  // while no id means none was assigned.
  std::optional<std::string> instance_id;
  std::string instance_name;  // empty when the member has no instance or it is gone
  std::string note;
  // Empty for a member with no recorded invitation; the table writes that as null.
  std::optional<std::string> last_invited_at;
  std::string created_at;
  std::string updated_at;
};

// Returns the member list along with the link, so the caller can redraw last_invited_at without a
// second request.
struct InviteResult {
  std::string link;
  bool includes_secret = false;
  std::vector<MemberView> members;  // the refreshed list
};

struct ServiceView {
  std::string id;
  std::string name;
  config::ServiceKind kind = config::ServiceKind::Http;
  // A plain string and not an optional as in MemberView: the service form has no separate "no
  // instance" state.
  std::string instance_id;
  std::string instance_name;
  // A snapshot of the instance's state; a row held by the interface does not change when the
  // instance starts or stops.
  bool instance_running = false;
  std::string host;
  std::uint16_t port = 0;  // 0: no port (kind custom only)
  std::string username;
  std::string note;
  // Ready-made text for display; host and port remain separate members so that a form can edit
  // them.
  std::string address;  // ServiceProfile::endpoint_text
  std::string created_at;
  std::string updated_at;
};

// A saved server as the server commands answer it: unlike the stored record (and the
// diagnostics file), `note` is written even when empty.
struct ServerView {
  std::string id;
  std::string name;
  std::string addr;
  std::string note;
  std::string created_at;
  std::string updated_at;
};

// The instances that share one network name, with what is saved for that name.
struct NetworkView {
  // Grouping uses this value, so names that differ only in surrounding blanks share one row: " lab
  // " and "lab" both give "lab".
  std::string key;   // the trimmed network name
  std::string name;  // for display; "未命名网络" when the name is empty
  std::vector<std::string> instance_ids;
  // Counts for the group: with three instances of which one runs, total is 3 and running is 1.
  std::uint64_t total = 0;
  std::uint64_t running = 0;
  std::string note;
  // Empty when no range is saved for the name, which differs from an empty text.
  std::optional<std::string> cidr;
};

// Repeats the members of UpsertAclRuleInput and adds the id, the label and the two times.
struct AclRuleView {
  std::string id;
  std::string name;
  bool enabled = true;
  config::AclAction action = config::AclAction::Allow;
  config::AclDirection direction = config::AclDirection::In;
  config::AclProtocol protocol = config::AclProtocol::Tcp;
  // Absent for a rule without a port; port_label then still gives the interface something to show.
  std::optional<std::uint16_t> local_port;
  std::string remote_cidr;
  std::string note;
  std::string port_label;  // AclRule::port_label
  std::string created_at;
  std::string updated_at;
};

}  // namespace qrb::ipc

// kJsonNull keeps instance_id and last_invited_at in every row as null when empty, so all member
// rows have the same keys.
QRB_FIELDS(qrb::ipc::MemberView, field("id", &qrb::ipc::MemberView::id),
           field("name", &qrb::ipc::MemberView::name), field("role", &qrb::ipc::MemberView::role),
           field("instance_id", &qrb::ipc::MemberView::instance_id, kJsonNull),
           field("instance_name", &qrb::ipc::MemberView::instance_name),
           field("note", &qrb::ipc::MemberView::note),
           field("last_invited_at", &qrb::ipc::MemberView::last_invited_at, kJsonNull),
           field("created_at", &qrb::ipc::MemberView::created_at),
           field("updated_at", &qrb::ipc::MemberView::updated_at));

QRB_FIELDS(qrb::ipc::InviteResult, field("link", &qrb::ipc::InviteResult::link),
           field("includes_secret", &qrb::ipc::InviteResult::includes_secret),
           field("members", &qrb::ipc::InviteResult::members));

QRB_FIELDS(qrb::ipc::ServiceView, field("id", &qrb::ipc::ServiceView::id),
           field("name", &qrb::ipc::ServiceView::name), field("kind", &qrb::ipc::ServiceView::kind),
           field("instance_id", &qrb::ipc::ServiceView::instance_id),
           field("instance_name", &qrb::ipc::ServiceView::instance_name),
           field("instance_running", &qrb::ipc::ServiceView::instance_running),
           field("host", &qrb::ipc::ServiceView::host), field("port", &qrb::ipc::ServiceView::port),
           field("username", &qrb::ipc::ServiceView::username), field("note", &qrb::ipc::ServiceView::note),
           field("address", &qrb::ipc::ServiceView::address),
           field("created_at", &qrb::ipc::ServiceView::created_at),
           field("updated_at", &qrb::ipc::ServiceView::updated_at));

// note carries no kOmitEmpty mark, which is what keeps an empty note in the answer.
QRB_FIELDS(qrb::ipc::ServerView, field("id", &qrb::ipc::ServerView::id),
           field("name", &qrb::ipc::ServerView::name), field("addr", &qrb::ipc::ServerView::addr),
           field("note", &qrb::ipc::ServerView::note), field("created_at", &qrb::ipc::ServerView::created_at),
           field("updated_at", &qrb::ipc::ServerView::updated_at));

QRB_FIELDS(qrb::ipc::NetworkView, field("key", &qrb::ipc::NetworkView::key),
           field("name", &qrb::ipc::NetworkView::name),
           field("instance_ids", &qrb::ipc::NetworkView::instance_ids),
           field("total", &qrb::ipc::NetworkView::total), field("running", &qrb::ipc::NetworkView::running),
           field("note", &qrb::ipc::NetworkView::note),
           field("cidr", &qrb::ipc::NetworkView::cidr, kJsonNull));

// Keys are snake_case here but camelCase in the input: local_port is sent back as localPort,
// remote_cidr as remoteCidr.
QRB_FIELDS(qrb::ipc::AclRuleView, field("id", &qrb::ipc::AclRuleView::id),
           field("name", &qrb::ipc::AclRuleView::name), field("enabled", &qrb::ipc::AclRuleView::enabled),
           field("action", &qrb::ipc::AclRuleView::action),
           field("direction", &qrb::ipc::AclRuleView::direction),
           field("protocol", &qrb::ipc::AclRuleView::protocol),
           field("local_port", &qrb::ipc::AclRuleView::local_port, kJsonNull),
           field("remote_cidr", &qrb::ipc::AclRuleView::remote_cidr),
           field("note", &qrb::ipc::AclRuleView::note),
           field("port_label", &qrb::ipc::AclRuleView::port_label),
           field("created_at", &qrb::ipc::AclRuleView::created_at),
           field("updated_at", &qrb::ipc::AclRuleView::updated_at));
