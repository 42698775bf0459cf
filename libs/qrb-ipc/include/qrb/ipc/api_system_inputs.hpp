#pragma once
// The settings patch and the reachability probe target. The two kernel inputs belong to the
// kernel operations (qrb/kernel/kernel_ops.hpp, qrb/kernel/download_ops.hpp).
#include <cstdint>
#include <optional>
#include <string>

#include "qrb/config/fields.hpp"

namespace qrb::ipc {

// A missing or null key leaves that setting as it was; a null patch is refused.
struct UpdateSettingsInput {
  std::optional<bool> auto_start;
  std::optional<bool> resume_on_launch;
  std::optional<std::uint32_t> log_retain_days;
};

// `id` is the caller's tag, handed back unchanged with the result.
struct ProbeTarget {
  std::string id;
  std::string host;
  std::uint16_t port = 0;
};

}  // namespace qrb::ipc

QRB_FIELDS(qrb::ipc::UpdateSettingsInput, field("autoStart", &qrb::ipc::UpdateSettingsInput::auto_start),
           field("resumeOnLaunch", &qrb::ipc::UpdateSettingsInput::resume_on_launch),
           field("logRetainDays", &qrb::ipc::UpdateSettingsInput::log_retain_days));

QRB_FIELDS(qrb::ipc::ProbeTarget, field("id", &qrb::ipc::ProbeTarget::id),
           field("host", &qrb::ipc::ProbeTarget::host), field("port", &qrb::ipc::ProbeTarget::port));
