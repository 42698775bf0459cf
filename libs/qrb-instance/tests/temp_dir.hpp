#pragma once
// A throw-away folder (and home folder) for one test.
#include <cstdint>

#include "qrb/testing/ports.hpp"
#include "qrb/testing/temp_dir.hpp"

namespace qrb::instance::testing {

namespace fs = std::filesystem;

class TempDir : public testkit::TempDir {
 protected:
  TempDir() : testkit::TempDir("qrb-instance-") {}
  static std::uint16_t ephemeral_port() { return testkit::ephemeral_port(); }
};

}  // namespace qrb::instance::testing
