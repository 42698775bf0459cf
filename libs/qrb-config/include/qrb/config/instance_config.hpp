#pragma once
// An instance's profile, stored as instances/<id>/instance.qrb.toml.
#include <string>

#include "qrb/config/fields.hpp"

namespace qrb::config {

struct InstanceConfig {
  std::string id;
};

}  // namespace qrb::config
