#include "qrb/config/acl_book.hpp"

#include <array>

#include "qrb/config/book_ops.hpp"
#include "qrb/config/cidr.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/config/text.hpp"
#include "qrb/platform/random.hpp"
#include "record_rules.hpp"

namespace qrb::config {

namespace {

struct AllowedRange {
  std::uint32_t base;
  std::uint8_t prefix;
};

// Private, carrier-grade NAT and link-local ranges.
constexpr std::array<AllowedRange, 5> kAllowedRanges{{
    {0x0A000000u, 8},   // 10/8
    {0xAC100000u, 12},  // 172.16/12
    {0xC0A80000u, 16},  // 192.168/16
    {0x64400000u, 10},  // 100.64/10
    {0xA9FE0000u, 16},  // 169.254/16
}};

// A range must lie inside one allowed range: its address there and a prefix at least as long,
// so 10.0.0.0/7 (which takes in 11/8) is refused.
bool in_allowed_range(const Ipv4Cidr& cidr) {
  return std::any_of(kAllowedRanges.begin(), kAllowedRanges.end(), [&](const AllowedRange& r) {
    std::uint32_t mask = ~std::uint32_t{0} << (32 - r.prefix);
    return cidr.prefix >= r.prefix && (cidr.address_bits() & mask) == r.base;
  });
}

}  // namespace

AclRule AclRule::create(std::string_view name, AclAction action, AclDirection direction, AclProtocol protocol,
                        std::optional<std::uint16_t> local_port, std::string_view remote_cidr) {
  std::string now = utc_timestamp();
  return AclRule{.id = platform::new_uuid_v7(),
                 .name = std::string(trim_unicode(name)),
                 .enabled = true,
                 .action = action,
                 .direction = direction,
                 .protocol = protocol,
                 .local_port = local_port,
                 .remote_cidr = std::string(trim_unicode(remote_cidr)),
                 .note = {},
                 .created_at = now,
                 .updated_at = now};
}

std::string AclRule::port_label() const {
  if (protocol == AclProtocol::Any) return "any";
  return std::string(wire_name(protocol)) + "/" + (local_port ? std::to_string(*local_port) : "*");
}

StoreResult<void> validate_acl_rule(const AclRule& r) {
  QRB_TRY(rules::check_name("acl.name", r.name, {.refuse_surrounding_space = false}));
  constexpr std::string_view cidr_field = "acl.remote_cidr";
  if (is_blank(r.remote_cidr)) return rules::invalid(cidr_field, "must not be empty");
  auto cidr = parse_cidr(r.remote_cidr);
  if (!cidr) return rules::invalid(cidr_field, "expected `a.b.c.d/len`");
  if (!in_allowed_range(*cidr))
    return rules::invalid(
        cidr_field,
        "remote must be a private / virtual subnet (10/8, 172.16/12, 192.168/16, 100.64/10, 169.254/16)");
  if (r.local_port) {
    if (r.protocol == AclProtocol::Any)
      return rules::invalid("acl.local_port", "must be empty when protocol is any");
    if (*r.local_port == 0) return rules::invalid("acl.local_port", "must be between 1 and 65535");
  }
  return rules::check_max_chars("acl.note", r.note);
}

StoreResult<void> validate_acl_rules(const AclBook& book) { return validate_book(book); }

StoreResult<void> BookTraits<AclBook>::validate(const AclBook& book) {
  return validate_unique_records(book.rules, NameKind::Acl, validate_acl_rule);
}

bool BookTraits<AclBook>::before(const AclRule& a, const AclRule& b) { return name_then_id_before(a, b); }

StoreResult<std::vector<AclRule>> ConfigStore::load_acl() const {
  QRB_ASSIGN(AclBook book, list_acl_rules());
  return std::move(book.rules);
}

StoreResult<AclBook> ConfigStore::list_acl_rules() const { return load_book<AclBook>(*this); }

StoreResult<void> ConfigStore::save_acl(AclBook book) const { return save_book(*this, std::move(book)); }

StoreResult<AclRule> ConfigStore::add_acl_rule(AclRule rule) const {
  return add_record<AclBook>(
      *this, NameKind::Acl, rule.name,
      [&] {
        rule.created_at = rule.updated_at = utc_timestamp();
        return rule;
      },
      validate_acl_rule);
}

StoreResult<AclRule> ConfigStore::update_acl_rule(std::string_view id, AclRule rule) const {
  return update_record<AclBook>(
      *this, NameKind::Acl, id, rule.name,
      [&](const AclRule& stored) {
        rule.id = stored.id;
        rule.created_at = stored.created_at;
        rule.updated_at = utc_timestamp();
        return rule;
      },
      validate_acl_rule);
}

StoreResult<void> ConfigStore::remove_acl_rule(std::string_view id) const {
  return remove_record<AclBook>(*this, NameKind::Acl, id);
}

}  // namespace qrb::config
