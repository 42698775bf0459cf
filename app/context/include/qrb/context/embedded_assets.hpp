#pragma once
#include "qrb/context/asset_table.hpp"

namespace qrb::context {

// The table the asset embedder generated from the built interface.
AssetTable embedded_assets();

}  // namespace qrb::context
