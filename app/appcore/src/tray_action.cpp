/*
 * Starts or stops an instance for a tray click and turns both a returned error and a thrown
 * exception into an ApiError.
 */
#include "qrb/appcore/tray_action.hpp"

#include <optional>
#include <string>

#include "qrb/ipc/instance_ops.hpp"
#include "qrb/platform/background.hpp"

namespace qrb::appcore {

Result<void, config::ApiError> run_tray_action(ipc::SharedBackend& backend, const TrayAction& action) {
  // Every verb other than "start" means stop; parse_tray_menu_id lets only these two through.
  const bool start = action.verb == "start";
  const std::string what = start ? "托盘启动实例" : "托盘停止实例";
  std::optional<config::ApiError> failed;
  std::string reason;
  const bool returned = platform::run_caught(
      what + " " + action.instance_id + " ",
      [&] {
        auto r = start ? ipc::start_instance(backend, action.instance_id)
                       : ipc::stop_instance(backend, action.instance_id);
        if (!r) failed = std::move(r).error();
      },
      &reason);
  // Tested first: after an exception failed is still empty, and the call would pass for a success.
  if (!returned) return fail(config::ApiError::internal().with_detail(what + ": " + reason));
  if (failed) return fail(std::move(*failed));
  return {};
}

}  // namespace qrb::appcore
