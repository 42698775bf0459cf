#pragma once
// A start or stop chosen in the tray's menu, run as the page's command would run it.
#include "qrb/appcore/tray_model.hpp"
#include "qrb/config/api_error.hpp"
#include "qrb/ipc/backend_state.hpp"
#include "qrb/platform/result.hpp"

namespace qrb::appcore {

// Starts or stops the instance. Any failure is its error record; one that throws is logged
// (one line, platform::run_caught) and answers the internal error, as a failed command does.
Result<void, config::ApiError> run_tray_action(ipc::SharedBackend& backend, const TrayAction& action);

}  // namespace qrb::appcore
