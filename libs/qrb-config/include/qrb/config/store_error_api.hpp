#pragma once
// How a store failure reaches the interface.
#include "qrb/config/api_error.hpp"
#include "qrb/config/store_error.hpp"

namespace qrb::config {

// A missing instance is B1004, an unreadable secret E3002, everything else E3001; the detail is
// the store error's text.
ApiError store_error_to_api(const StoreError& error);

}  // namespace qrb::config
