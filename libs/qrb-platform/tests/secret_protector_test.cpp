// The per-user secret protection: key file creation, blob layout, and refusal of any blob
// that was altered or made with another key.
#include "qrb/platform/secret_protector.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "qrb/testing/temp_dir.hpp"

namespace qrb::platform {
namespace {

namespace fs = std::filesystem;

class SecretProtectorTest : public testkit::TempDir {
 protected:
  SecretProtectorTest() : TempDir("qrb-protector-") {}
  fs::path key() const { return root_ / "data/quorbel/secret.key"; }
  // lstat reports a link itself instead of its target, and the mask keeps the permission and
  // special bits. A path that can't be read gives ~0u, which no masked mode can equal, so a
  // missing file fails the comparison in a test.
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
  }
};

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

TEST_F(SecretProtectorTest, FirstUseMakesAPrivateKeyAndBlobsRoundTrip) {
  SecretProtector p(key());
  // Constructing the protector leaves the disk alone; the key file appears with the first
  // protect().
  EXPECT_FALSE(fs::exists(key()));
  auto blob = p.protect("pass phrase");
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_EQ(fs::file_size(key()), 32u);
  EXPECT_EQ(mode_of(key()), 0600u);
  EXPECT_EQ(mode_of(key().parent_path()), 0700u);
  // version byte, 24-byte nonce, 16-byte tag, then the message's length
  ASSERT_EQ(blob->size(), 1u + 24u + 16u + 11u);
  EXPECT_EQ((*blob)[0], '\x01');
  EXPECT_EQ(blob->find("pass"), std::string::npos);
  EXPECT_NE(*p.protect("pass phrase"), *blob);  // a fresh nonce each time

  std::string key_bytes = slurp(key());
  SecretProtector again(key());  // a later run reads the same key
  auto plain = again.unprotect(*blob);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, "pass phrase");
  ASSERT_TRUE(again.protect(""));
  EXPECT_EQ(slurp(key()), key_bytes);
  EXPECT_EQ(*again.unprotect(*again.protect("")), "");
  EXPECT_TRUE(p.is_weak());
  EXPECT_EQ(p.strength(), "weak_file");
}

// First use from several threads and a second process at once: one key wins, every blob any of
// them made opens with it, and no temporary key file is left in the folder.
TEST_F(SecretProtectorTest, ConcurrentFirstUseAgreesOnOneKeyAndLeavesNoTemporaryFile) {
  // The fork comes before the threads start, so the child copies a process in which this test has
  // no other thread running that could hold a lock.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto blob = SecretProtector(key()).protect("from the child");
    // The temporary stream is flushed and closed at the end of this statement. That matters
    // because _exit flushes no streams and runs no destructors, which leaves the fixture's
    // teardown to the parent. A failed protect() writes an empty file and exits with 1.
    std::ofstream(root_ / "child.blob", std::ios::binary) << (blob ? *blob : std::string());
    ::_exit(blob ? 0 : 1);
  }
  std::vector<std::string> blobs(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < blobs.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread builds its own protector and writes only its own element of the presized
      // vector, so no lock is needed. A failure leaves that element empty, and the check below
      // then reports it by index.
      auto blob = SecretProtector(key()).protect("thread " + std::to_string(i));
      if (blob) blobs[i] = *blob;
    });
  for (auto& t : threads) t.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  SecretProtector p(key());
  EXPECT_EQ(*p.unprotect(slurp(root_ / "child.blob")), "from the child");
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    auto plain = p.unprotect(blobs[i]);
    ASSERT_TRUE(plain) << i << ": " << plain.error();
    EXPECT_EQ(*plain, "thread " + std::to_string(i));
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(key().parent_path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"secret.key"});
}

TEST_F(SecretProtectorTest, AlteredOrForeignBlobsAreRefused) {
  SecretProtector p(key());
  const std::string blob = *p.protect("secret");
  const std::string foreign = *SecretProtector(root_ / "other/secret.key").protect("secret");
  auto flip = [&](std::size_t i) {
    std::string b = blob;
    b[i] = static_cast<char>(b[i] ^ 0x01);
    return b;
  };
  // Offsets follow the layout: version at 0, nonce at 1 to 24, tag at 25 to 40, ciphertext from
  // 41. For the six letters of "secret" the blob has 47 bytes, so flip(25) hits the first tag byte
  // and flip(46) the last ciphertext byte, while the 40-byte piece is one short of the smallest
  // blob.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"version 2", std::string(1, '\x02') + blob.substr(1)},
      {"version only", blob.substr(0, 1)},
      {"truncated below the tag", blob.substr(0, 1 + 24 + 15)},
      {"nonce bit", flip(5)},
      {"tag bit", flip(1 + 24)},
      {"ciphertext bit", flip(blob.size() - 1)},
      {"extra byte", blob + "x"},
      {"cut short", blob.substr(0, blob.size() - 1)},
      {"made with another key", foreign},
  };
  for (const auto& [what, b] : cases) {
    auto r = p.unprotect(b);
    ASSERT_FALSE(r) << what;
    EXPECT_TRUE(starts_with(r.error(), "CryptUnprotectData failed: ")) << what << ": " << r.error();
  }
}

TEST_F(SecretProtectorTest, UnusableKeyFilesAreNeverReplaced) {
  using Prepare = std::function<void(const fs::path&)>;
  // A key is exactly 32 bytes, so 31 and 33 sit just outside. The link's target has the right
  // length, which leaves the link itself as the reason to refuse.
  const std::pair<const char*, Prepare> cases[] = {
      {"short key", [](const fs::path& k) { spit(k, std::string(31, 'k')); }},
      {"long key", [](const fs::path& k) { spit(k, std::string(33, 'k')); }},
      {"a folder", [](const fs::path& k) { fs::create_directories(k); }},
      {"a link",
       [this](const fs::path& k) {
         spit(root_ / "elsewhere", std::string(32, 'k'));
         fs::create_directories(k.parent_path());
         fs::create_symlink(root_ / "elsewhere", k);
       }},
  };
  for (const auto& [what, prepare] : cases) {
    fs::remove_all(root_ / "data");
    prepare(key());
    // is_regular_file follows links, so in the link case this is the target's content and a write
    // through the link would show up too. The folder case compares two empty strings.
    std::string before = fs::is_regular_file(key()) ? slurp(key()) : "";
    SecretProtector p(key());
    auto blob = p.protect("s");
    ASSERT_FALSE(blob) << what;
    EXPECT_TRUE(starts_with(blob.error(), "CryptProtectData failed: ")) << what << ": " << blob.error();
    EXPECT_EQ(fs::is_regular_file(key()) ? slurp(key()) : "", before) << what;
  }
}

TEST_F(SecretProtectorTest, UnprotectNeverCreatesAKey) {
  // The blob is sound under the writer's key, so the reader fails for want of its own key file,
  // not because of the blob.
  SecretProtector writer(root_ / "a/secret.key");
  std::string blob = *writer.protect("s");
  SecretProtector reader(key());
  auto r = reader.unprotect(blob);
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "CryptUnprotectData failed: ")) << r.error();
  EXPECT_FALSE(fs::exists(key()));
}

TEST_F(SecretProtectorTest, NoKeyLocation) {
  SecretProtector p{fs::path{}};
  EXPECT_TRUE(starts_with(p.protect("s").error(), "CryptProtectData failed: "));
  // 41 bytes is 1 + 24 + 16 with an empty message, and 0x01 is the right version, so the blob's
  // shape gives no reason to refuse it.
  EXPECT_TRUE(starts_with(p.unprotect(std::string(41, '\x01')).error(), "CryptUnprotectData failed: "));
}

// Saves and restores the variables it changes, so other tests see the real environment.
class EnvGuard {
 public:
  explicit EnvGuard(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const char* v = ::getenv(n);
      // The value is copied because a later setenv may invalidate the pointer from getenv. nullopt
      // keeps an unset variable apart from an empty one, so the destructor can unset it again.
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~EnvGuard() {
    for (const auto& [n, v] : saved_) v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
  }
  static void set(const char* n, const char* v) { v ? ::setenv(n, v, 1) : ::unsetenv(n); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SecretKeyLocationTest, FollowsTheDataHome) {
  EnvGuard guard{"XDG_DATA_HOME", "HOME"};
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<fs::path> expected;
  };
  // Only an absolute XDG_DATA_HOME is used; relative, empty and unset values fall back to HOME,
  // and an empty HOME counts as none.
  const Case cases[] = {
      {"/x/data", "/home/u", fs::path("/x/data/quorbel/secret.key")},
      {"relative", "/home/u", fs::path("/home/u/.local/share/quorbel/secret.key")},
      {"", "/home/u", fs::path("/home/u/.local/share/quorbel/secret.key")},
      {nullptr, "/home/u", fs::path("/home/u/.local/share/quorbel/secret.key")},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EnvGuard::set("XDG_DATA_HOME", c.xdg);
    EnvGuard::set("HOME", c.home);
    EXPECT_EQ(SecretProtector::default_key_file(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
  EnvGuard::set("XDG_DATA_HOME", nullptr);
  EnvGuard::set("HOME", nullptr);
  EXPECT_TRUE(SecretProtector::for_current_user().key_file().empty());
}

}  // namespace
}  // namespace qrb::platform
