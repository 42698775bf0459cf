/*
 * Builds the internal error for a monitoring command that cannot be served and prints its detail
 * to stderr.
 */
#include "qrb/ipc/monitoring_pending.hpp"

#include <cstdio>
#include <string>

namespace qrb::ipc {

config::ApiError monitoring_not_available(std::string_view command) {
  std::string detail = "功能暂不可用：" + std::string(command) + "（监控模块尚未接入）";
  std::fprintf(stderr, "[quorbel] %s\n", detail.c_str());
  return config::ApiError::internal_with_detail(detail);
}

}  // namespace qrb::ipc
