#pragma once
// A throw-away home folder for one test, with small file helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "qrb/config/config_store.hpp"

namespace qrb::config::testing {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qrb-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    store_.emplace(root_ / ".quorbel");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  const ConfigStore& store() const { return *store_; }
  std::filesystem::path home() const { return store_->home(); }

  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in a folder, to show that nothing was left beside a file.
  static std::set<std::string> entries(const std::filesystem::path& dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
  static void spit(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  std::filesystem::path root_;
  std::optional<ConfigStore> store_;
};

}  // namespace qrb::config::testing
