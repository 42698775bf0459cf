#pragma once
// The access-rule operations: edit, remove and list rules, preview the firewall script of
// the enabled ones and apply it (administrator rights required).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/acl_book.hpp"
#include "qrb/config/api_error.hpp"
#include "qrb/ipc/api_book_inputs.hpp"
#include "qrb/ipc/api_profile_views.hpp"
#include "qrb/ipc/api_system_views.hpp"
#include "qrb/ipc/backend_state.hpp"
#include "qrb/platform/firewall.hpp"

namespace qrb::ipc {

Result<std::vector<AclRuleView>, config::ApiError> list_acl_rules(SharedBackend& backend);
Result<std::vector<AclRuleView>, config::ApiError> upsert_acl_rule(SharedBackend& backend,
                                                                   std::optional<std::string_view> rule_id,
                                                                   const UpsertAclRuleInput& input);
Result<std::vector<AclRuleView>, config::ApiError> remove_acl_rule(SharedBackend& backend,
                                                                   std::string_view rule_id);
Result<std::string, config::ApiError> preview_acl(SharedBackend& backend);
Result<AclApplyResult, config::ApiError> apply_acl(SharedBackend& backend);

// The enabled rules in book order as firewall rules. A stored range the parser refuses
// (a hand-edited book) fails with its text.
Result<std::vector<platform::FirewallRule>, std::string> firewall_rules(
    const std::vector<config::AclRule>& book);

}  // namespace qrb::ipc
