/*
 * Serves the access-rule commands: listing, saving and removing rules in the store, and turning
 * the stored book into firewall rules and an nft script. Each command takes the backend lock
 * first, except the apply, which takes the firewall's turn before it. Changes answer with the
 * whole list read again from the store, and they leave the firewall as it is until an apply.
 * Preview and apply build their script by the same path, so for the same book both give the same
 * text.
 */
#include "qrb/ipc/acl_ops.hpp"

#include "field_errors.hpp"
#include "qrb/config/cidr.hpp"
#include "qrb/config/store_error_api.hpp"
#include "qrb/config/text.hpp"

namespace qrb::ipc {
namespace {

using config::ApiError;
using config::StoreError;

constexpr std::string_view kNameHint = "起个能看懂的名字，例如「只允许办公室网段访问 NAS」";

ApiError acl_rule_error(const StoreError& e) {
  return field_error(e, {{"acl.name", "规则名不能为空、不能重复，最长 64 个字符", kNameHint},
                         {"acl.remote_cidr", "远端网段必须是私有地址，例如 10.126.126.0/24",
                          "只允许 10/8、172.16/12、192.168/16、100.64/10、169.254/16；不允许 0.0.0.0/0"},
                         {"acl.local_port", "端口要在 1–65535 之间；协议选「全部」时不要填端口",
                          "HTTP 80、HTTPS 443、RDP 3389、SSH 22"},
                         {"acl.note", "备注最多 200 字", "删掉一些再保存"},
                         {"", "ACL 规则不合法", "检查规则名、网段与端口后重试"}});
}

// Takes the locked state, so a caller that has just changed the book reads it back before another
// operation can get in between.
Result<std::vector<AclRuleView>, ApiError> rule_views(BackendState& s) {
  auto book = s.store.load_acl();
  if (!book) return fail(config::store_error_to_api(book.error()));
  std::vector<AclRuleView> out;
  out.reserve(book->size());
  for (auto& r : *book) {
    AclRuleView v;
    // The label must be taken before the next line moves the fields out of the rule.
    v.port_label = r.port_label();
    config::move_declared_fields(std::move(r), v);
    out.push_back(std::move(v));
  }
  return out;
}

// The book's firewall rules and their script; a book the script cannot be made of is a
// configuration fault of the book.
struct Script {
  std::vector<platform::FirewallRule> rules;
  std::string text;
};

Result<Script, ApiError> script_of(BackendState& s) {
  auto book = s.store.load_acl();
  if (!book) return fail(config::store_error_to_api(book.error()));
  auto invalid = [](std::string why) {
    return ApiError::from_kind(config::ErrorKind::ConfigInvalid).with_detail(why);
  };
  auto rules = firewall_rules(*book);
  if (!rules) return fail(invalid(std::move(rules).error()));
  auto text = platform::build_firewall_script(*rules);
  if (!text) return fail(invalid(std::move(text).error()));
  // Both forms are kept because an apply hands the rules to the firewall tool and the text to its
  // caller.
  return Script{std::move(rules).value(), std::move(text).value()};
}

}  // namespace

// Keeps the book's order and stops at the first enabled rule whose range does not parse, so a
// partial list never comes back. Disabled rules are skipped before parsing, so a bad range in one
// of them does no harm.
Result<std::vector<platform::FirewallRule>, std::string> firewall_rules(
    const std::vector<config::AclRule>& book) {
  std::vector<platform::FirewallRule> out;
  for (const auto& r : book) {
    if (!r.enabled) continue;
    auto range = config::parse_cidr(r.remote_cidr);
    if (!range) return fail("acl rule " + r.id + ": " + range.error().to_string());
    platform::FirewallRule f;
    f.key = r.id;
    f.protocol = r.protocol == config::AclProtocol::Tcp   ? platform::FirewallRule::Protocol::Tcp
                 : r.protocol == config::AclProtocol::Udp ? platform::FirewallRule::Protocol::Udp
                                                          : platform::FirewallRule::Protocol::Any;
    f.remote_address = range->address;
    f.remote_prefix = range->prefix;
    // A port means something only with tcp or udp; a rule for any protocol stored with port 22
    // goes out without it.
    if (f.protocol != platform::FirewallRule::Protocol::Any) f.local_port = r.local_port;
    f.inbound = r.direction == config::AclDirection::In;
    f.allow = r.action == config::AclAction::Allow;
    out.push_back(std::move(f));
  }
  return out;
}

Result<std::vector<AclRuleView>, ApiError> list_acl_rules(SharedBackend& backend) {
  auto s = backend.lock();
  return rule_views(*s);
}

Result<std::vector<AclRuleView>, ApiError> upsert_acl_rule(SharedBackend& backend,
                                                           std::optional<std::string_view> rule_id,
                                                           const UpsertAclRuleInput& in) {
  auto s = backend.lock();
  if (config::is_blank(in.name)) return fail(ApiError::make("B1005", "规则名不能为空", kNameHint));
  auto rule =
      config::AclRule::create(in.name, in.action, in.direction, in.protocol, in.local_port, in.remote_cidr);
  rule.enabled = in.enabled;
  rule.note = std::string(config::trim_unicode(in.note));
  // With an id the stored rule is replaced; without one the rule is added.
  auto r =
      rule_id ? s->store.update_acl_rule(*rule_id, std::move(rule)) : s->store.add_acl_rule(std::move(rule));
  if (!r) return fail(acl_rule_error(r.error()));
  return rule_views(*s);
}

Result<std::vector<AclRuleView>, ApiError> remove_acl_rule(SharedBackend& backend, std::string_view rule_id) {
  auto s = backend.lock();
  auto r = s->store.remove_acl_rule(rule_id);
  if (!r) return fail(acl_rule_error(r.error()));
  return rule_views(*s);
}

// Needs no elevation, unlike the apply, since it only builds the text.
Result<std::string, ApiError> preview_acl(SharedBackend& backend) {
  auto s = backend.lock();
  QRB_ASSIGN(auto script, script_of(*s));
  return std::move(script.text);
}

Result<AclApplyResult, ApiError> apply_acl(SharedBackend& backend) {
  // The firewall's turn is held until nft ends, so a later apply reads the book only after
  // this one's table is in place and leaves its own, newer one last.
  const auto turn = backend.firewall_turn();
  // Taken after the turn, so an apply waiting behind another one does not block the rest of the
  // backend meanwhile.
  auto s = backend.lock();
  QRB_ASSIGN(auto script, script_of(*s));
  // Checked after the script is built, so a faulty book is reported ahead of the missing
  // permission.
  if (!s->runtime.elevated()) return fail(ApiError::from_kind(config::ErrorKind::PermissionRequired));
  // nft is a child program: it runs without the backend lock (nft replaces the table in one
  // transaction).
  const SystemTools tools = s->system;
  SharedBackend::Released released(s);
  auto applied = tools.firewall(script.rules);
  if (!applied)
    return fail(
        ApiError::make("B1008", "应用 ACL 失败", "确认以管理员身份运行；展开详情可看到 nft 的原始输出")
            .with_detail(applied.error().to_string()));
  // The text belongs to the book as read above, even if a rule was edited while nft ran.
  return AclApplyResult{*applied, std::move(script.text)};
}

}  // namespace qrb::ipc
