#pragma once
// What the runtime last knew about an instance: its state and the facts shown beside it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qrb/config/api_error.hpp"
#include "qrb/config/fields.hpp"

namespace qrb::instance {

enum class InstanceState { Created, Starting, Running, Stopping, Stopped, Faulted };

struct InstanceStatus {
  std::string id;
  std::string kernel_version;
  InstanceState state = InstanceState::Created;
  bool rpc_unreachable = false;
  std::optional<config::ErrorKind> fault;
  std::optional<std::uint32_t> pid;
  std::uint16_t rpc_port = 0;  // 0: none
  std::string since;           // utc_timestamp text
  std::uint32_t restart_count = 0;

  static InstanceStatus initial(std::string id, std::string kernel_version, std::string now);

  // The guarded change used after an automatic restart; a refused change alters nothing.
  bool transition(InstanceState next, std::string now);

  friend bool operator==(const InstanceStatus&, const InstanceStatus&) = default;
};

bool transition_allowed(InstanceState from, InstanceState to);

}  // namespace qrb::instance

QRB_ENUM_NAMES(qrb::instance::InstanceState, "created", "starting", "running", "stopping", "stopped",
               "faulted");

QRB_FIELDS(qrb::instance::InstanceStatus, field("id", &qrb::instance::InstanceStatus::id),
           field("kernel_version", &qrb::instance::InstanceStatus::kernel_version),
           field("state", &qrb::instance::InstanceStatus::state),
           field("rpc_unreachable", &qrb::instance::InstanceStatus::rpc_unreachable),
           field("fault", &qrb::instance::InstanceStatus::fault),
           field("pid", &qrb::instance::InstanceStatus::pid),
           field("rpc_port", &qrb::instance::InstanceStatus::rpc_port),
           field("since", &qrb::instance::InstanceStatus::since),
           field("restart_count", &qrb::instance::InstanceStatus::restart_count));
