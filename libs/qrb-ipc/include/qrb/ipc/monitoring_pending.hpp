#pragma once
// The answer of the monitoring commands (metrics, topology, node, routes, dashboard,
// diagnostics) while their operations are not part of the backend yet.
#include <string_view>

#include "qrb/config/api_error.hpp"

namespace qrb::ipc {

// B1900 with the detail "功能暂不可用：{command}（监控模块尚未接入）"; logged to standard error.
config::ApiError monitoring_not_available(std::string_view command);

}  // namespace qrb::ipc
