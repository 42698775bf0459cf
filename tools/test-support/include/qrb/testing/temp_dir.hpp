#pragma once
// A throw-away folder for one test, with small file helpers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace qrb::testkit {

// Everything under `dir`, walked without following links: each path (relative to `dir`) with a
// file's bytes, "<dir>" or "-> target" for a link, to show a tree was left byte for byte.
inline std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(dir);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const auto rel = it->path().lexically_relative(dir).string();
    if (it->is_symlink()) {
      out[rel] = "-> " + std::filesystem::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "<dir>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

// tree_snapshot with each entry's mode bits in front ("0644 bytes"), to show that nothing under
// `dir` changed its mode either.
inline std::map<std::string, std::string> tree_snapshot_with_modes(const std::filesystem::path& dir) {
  auto out = tree_snapshot(dir);
  for (auto& [rel, text] : out) {
    struct stat st {};
    if (::lstat((dir / rel).c_str(), &st) != 0) continue;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o ", static_cast<unsigned>(st.st_mode & 07777));
    text = mode + text;
  }
  return out;
}

class TempDir : public ::testing::Test {
 protected:
  // The folder is made under /tmp as `<prefix>XXXXXX`, so a stray one shows whose it was.
  explicit TempDir(std::string prefix = "qrb-test-") : prefix_(std::move(prefix)) {}

  void SetUp() override {
    std::string tmpl = "/tmp/" + prefix_ + "XXXXXX";
    const char* made = ::mkdtemp(tmpl.data());
    ASSERT_NE(made, nullptr) << "cannot make a folder like " << tmpl;
    root_ = made;
  }
  void TearDown() override {
    // A test may have taken its own rights away to provoke a failure.
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }

  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void spit(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // The names in a folder, to show that nothing was left beside a file.
  static std::set<std::string> entries(const std::filesystem::path& dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }

  static std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    return tree_snapshot(dir);
  }

  std::filesystem::path root_;

 private:
  std::string prefix_;
};

}  // namespace qrb::testkit
