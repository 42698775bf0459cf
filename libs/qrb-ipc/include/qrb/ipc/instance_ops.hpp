#pragma once
// The backend operations behind the instance commands. Each takes the backend lock itself,
// drives the instance manager, writes its event-stream entries and answers a result or an
// error record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/ipc/api_instance_inputs.hpp"
#include "qrb/ipc/api_instance_views.hpp"
#include "qrb/ipc/backend_state.hpp"
#include "qrb/ipc/event_stream.hpp"

namespace qrb::ipc {

using ApiResult = Result<InstanceView, config::ApiError>;

ApiResult create_instance(SharedBackend& backend, const CreateInstanceInput& input);
ApiResult update_instance(SharedBackend& backend, std::string_view id, const UpdateInstanceInput& patch);
// The user's start, stop, restart and removal: each also takes the instance off the resume
// queue, since the user's word is newer than the last run's.
Result<void, config::ApiError> remove_instance(SharedBackend& backend, std::string_view id);
ApiResult start_instance(SharedBackend& backend, std::string_view id);
ApiResult stop_instance(SharedBackend& backend, std::string_view id);
ApiResult restart_instance(SharedBackend& backend, std::string_view id);
// The resume's start of a queued instance: start_instance, leaving the queue to the resume. Once
// no other start or stop of it is under way, it starts only an instance still queued; one the
// user took off meanwhile is left as the user has it (nullopt).
std::optional<ApiResult> start_queued_instance(SharedBackend& backend, std::string_view id);
ApiResult get_instance(SharedBackend& backend, std::string_view id);
Result<std::vector<InstanceView>, config::ApiError> list_instances(SharedBackend& backend);
Result<InstanceDetail, config::ApiError> instance_detail(SharedBackend& backend, std::string_view id);
Result<LogTail, config::ApiError> instance_log(SharedBackend& backend, std::string_view id,
                                               std::optional<std::uint64_t> lines);
Result<PreflightResult, config::ApiError> preflight_instance(SharedBackend& backend, std::string_view id);
Result<std::string, config::ApiError> instance_dir_path(SharedBackend& backend, std::string_view id);
Result<ShareResult, config::ApiError> share_instance(SharedBackend& backend, std::string_view id,
                                                     bool include_secret);

// The findings that refuse a start (kernel missing, not executable or tampered, port or
// subnet conflict, unreadable secret).
bool is_blocking_finding(config::ErrorKind kind);

// The same list as list_instances, for callers that already hold the lock.
Result<std::vector<InstanceView>, config::ApiError> list_instances_locked(BackendState& state);

}  // namespace qrb::ipc

namespace qrb::ipc {
// Drops event-stream entries of instances that no longer exist.
Result<PurgeResult, config::ApiError> purge_events(SharedBackend& backend);
}  // namespace qrb::ipc
