#pragma once
// The address-book operations: saved servers, services, members (with invitations) and
// networks. Each takes the backend lock, checks the name, calls the store, turns a store
// failure into an error record with the interface's texts, and answers the refreshed list.
#include <optional>
#include <string_view>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/config/service_book.hpp"
#include "qrb/ipc/api_book_inputs.hpp"
#include "qrb/ipc/api_profile_views.hpp"
#include "qrb/ipc/backend_state.hpp"

namespace qrb::ipc {

template <class T>
using OpResult = Result<T, config::ApiError>;

OpResult<std::vector<ServerView>> list_servers(SharedBackend& backend);
OpResult<std::vector<ServerView>> add_server(SharedBackend& backend, const AddServerInput& input);
OpResult<std::vector<ServerView>> update_server(SharedBackend& backend, std::string_view server_id,
                                                const UpdateServerInput& input);
OpResult<std::vector<ServerView>> remove_server(SharedBackend& backend, std::string_view server_id);

OpResult<std::vector<ServiceView>> list_services(SharedBackend& backend);
OpResult<std::vector<ServiceView>> add_service(SharedBackend& backend, const AddServiceInput& input);
OpResult<std::vector<ServiceView>> update_service(SharedBackend& backend, std::string_view service_id,
                                                  const AddServiceInput& input);
OpResult<std::vector<ServiceView>> remove_service(SharedBackend& backend, std::string_view service_id);
// The stored service; an unknown id is B1005 "服务不存在".
OpResult<config::ServiceProfile> find_service(SharedBackend& backend, std::string_view service_id);

OpResult<std::vector<MemberView>> list_members(SharedBackend& backend);
OpResult<std::vector<MemberView>> upsert_member(SharedBackend& backend,
                                                std::optional<std::string_view> member_id,
                                                const UpsertMemberInput& input);
OpResult<std::vector<MemberView>> remove_member(SharedBackend& backend, std::string_view member_id);
OpResult<InviteResult> invite_member(SharedBackend& backend, std::string_view member_id,
                                     std::string_view instance_id, bool include_secret);

OpResult<std::vector<NetworkView>> list_networks(SharedBackend& backend);
OpResult<std::vector<NetworkView>> upsert_network(SharedBackend& backend, const UpsertNetworkInput& input);

// The list builders, for callers that hold the lock (the diagnostics export among them).
OpResult<std::vector<ServerView>> server_views(BackendState& state);
OpResult<std::vector<MemberView>> member_views(BackendState& state);
OpResult<std::vector<ServiceView>> service_views(BackendState& state);
OpResult<std::vector<NetworkView>> network_views(BackendState& state);

}  // namespace qrb::ipc
