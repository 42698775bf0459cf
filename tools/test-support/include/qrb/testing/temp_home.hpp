#pragma once
// A throw-away home folder for one test, with small file helpers.
#include <optional>

#include "qrb/config/config_store.hpp"
#include "qrb/testing/temp_dir.hpp"

namespace qrb::config::testing {

class TempHome : public testkit::TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    store_.emplace(root_ / ".quorbel");
  }
  const ConfigStore& store() const { return *store_; }
  std::filesystem::path home() const { return store_->home(); }

  std::optional<ConfigStore> store_;
};

}  // namespace qrb::config::testing
