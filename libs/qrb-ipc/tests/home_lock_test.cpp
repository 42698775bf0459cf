// One backend per home: the second is refused while the first holds the home's lock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "backend_fixture.hpp"
#include "qrb/ipc/book_ops.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;
using testing::BackendTest;
using HomeLock = BackendTest;

std::unique_ptr<SharedBackend> second_backend(const fs::path& root) {
  BackendOptions options;
  options.manager.secrets = config::ConfigStore(root / ".quorbel").secret_store(root / "secret.key");
  options.find_bundled_kernel = [] { return std::optional<fs::path>(); };
  auto b = backend_init(std::move(options));
  if (!b) {
    ADD_FAILURE() << "expected a backend: " << b.error();
    return nullptr;
  }
  return std::move(b).value();
}

TEST_F(HomeLock, ASecondBackendOnAHeldHomeIsRefusedUntilTheFirstEnds) {
  ASSERT_TRUE(backend_);
  BackendOptions options;
  options.find_bundled_kernel = [] { return std::optional<fs::path>(); };
  auto refused = backend_init(std::move(options));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "B1900 数据目录 " + home_.string() +
                " 正被另一个 Quorbel 使用 — 先退出使用该目录的另一个 Quorbel，再启动");
  EXPECT_EQ(refused.error().detail, home_lock_path(home_).string() + " is locked by another process");
  // The first goes on as before.
  ASSERT_TRUE(add_server(*backend_, {"s", "tcp://10.0.0.1:11010", ""}));
  backend_.reset();
  auto next = second_backend(root_);
  ASSERT_TRUE(next);
  auto servers = list_servers(*next);
  ASSERT_TRUE(servers);
  ASSERT_EQ(servers->size(), 1u);
}

// A removed lock file admits no second backend: the holder still holds the home.
TEST_F(HomeLock, ARemovedLockFileDoesNotAdmitASecondBackend) {
  ASSERT_TRUE(backend_);
  ASSERT_TRUE(fs::remove(home_lock_path(home_)));
  BackendOptions options;
  options.find_bundled_kernel = [] { return std::optional<fs::path>(); };
  auto refused = backend_init(std::move(options));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "B1900");
  EXPECT_NE(refused.error().message.find("正被另一个 Quorbel 使用"), std::string::npos) << refused.error();
  ASSERT_TRUE(add_server(*backend_, {"s", "tcp://10.0.0.1:11010", ""}));
}

// Anything but a regular file at the lock's place refuses the start with lock trouble of its own,
// naming the lock file, and what a link points to stays.
TEST_F(HomeLock, ALockFileThatIsALinkAFolderOrAPipeIsRefusedNamingIt) {
  backend_.reset();
  const fs::path elsewhere = root_ / "elsewhere";
  { std::ofstream(elsewhere) << "theirs"; }
  const fs::path lock = home_lock_path(home_);
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"link", [&] { fs::create_symlink(elsewhere, lock); }},
      {"folder", [&] { fs::create_directory(lock); }},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(lock);
    c.make();
    BackendOptions options;
    options.find_bundled_kernel = [] { return std::optional<fs::path>(); };
    auto refused = backend_init(std::move(options));
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().to_string(),
              "B1900 数据目录的锁文件 " + lock.string() +
                  " 无法使用 — 它应是 Quorbel 自己的普通文件：移走该位置上的链接、文件夹或管道后再启动")
        << c.what;
    EXPECT_EQ(refused.error().detail.value_or("").rfind(lock.string() + ": ", 0), 0u) << c.what;
  }
  std::ifstream in(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
}

// Trouble with the lock file that is no planted link, folder or pipe names what is wrong with the
// folder or the disk instead, and never asks to move the lock file away.
TEST(LockTrouble, EachCauseOfTheDiskOrFolderHasItsOwnSentence) {
  const fs::path home = "/data/.quorbel";
  struct Case {
    int err;
    const char* names;
  };
  for (const Case& c :
       {Case{EACCES, "没有在数据目录 /data/.quorbel 中创建或打开文件的权限"},
        Case{EROFS, "数据目录 /data/.quorbel 所在的磁盘是只读的"},
        Case{ENOSPC, "数据目录 /data/.quorbel 所在的磁盘已满"}, Case{ESTALE, "锁文件是失效的网络文件"}}) {
    const std::string hint = lock_trouble_hint(std::error_code(c.err, std::generic_category()), home);
    EXPECT_EQ(hint.rfind(c.names, 0), 0u) << c.err << ": " << hint;
    EXPECT_EQ(hint.find("移走"), std::string::npos) << c.err << ": " << hint;
  }
  for (int err : {ELOOP, EINVAL, EISDIR, ENXIO})
    EXPECT_EQ(lock_trouble_hint(std::error_code(err, std::generic_category()), home),
              "它应是 Quorbel 自己的普通文件：移走该位置上的链接、文件夹或管道后再启动")
        << err;
}

}  // namespace
}  // namespace qrb::ipc
