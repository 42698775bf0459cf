#pragma once
// The runtime's instance status and kernel process as the views carry them, and the health
// the instance row computes from them.
#include <cstdint>

#include "qrb/config/fields.hpp"
#include "qrb/instance/instance_manager.hpp"
#include "qrb/instance/instance_status.hpp"

namespace qrb::ipc {

using instance::InstanceState;
using instance::InstanceStatus;
using instance::ProcessInfo;

enum class Health : std::uint8_t { Healthy, Degraded, Down };

}  // namespace qrb::ipc

QRB_ENUM_NAMES(qrb::ipc::Health, "healthy", "degraded", "down");

// The runtime keeps the process record without a wire form of its own; the views give it one.
QRB_FIELDS(qrb::instance::ProcessInfo, field("pid", &qrb::instance::ProcessInfo::pid),
           field("rpc_port", &qrb::instance::ProcessInfo::rpc_port),
           field("log_path", &qrb::instance::ProcessInfo::log_path),
           field("job_attached", &qrb::instance::ProcessInfo::job_attached));
