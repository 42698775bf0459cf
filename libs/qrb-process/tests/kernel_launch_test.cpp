#include "qrb/process/kernel_launch.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "qrb/process/group_keeper.hpp"
#include "qrb/process/process_control.hpp"
#include "qrb/testing/clocks.hpp"
#include "qrb/testing/temp_dir.hpp"

namespace qrb::process {
namespace {

namespace fs = std::filesystem;

// Polls for a condition for up to `ms`.
template <class F>
bool eventually(F f, int ms = 3000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return f();
}

// A folder for the kernel's working folder and log, without a spawner of its own.
class LaunchFolder : public testkit::TempDir {
 protected:
  LaunchFolder() : TempDir("qrb-launch-") {}

  LaunchSpec shell(std::string script) {
    return LaunchSpec{"/bin/sh", {"-c", std::move(script)}, root_, root_ / "logs" / "core-1.log", {}};
  }
  std::uint32_t wait_exit(ChildProcess& c) {
    std::optional<std::uint32_t> code;
    EXPECT_TRUE(eventually([&] { return (code = c.poll_exit()).has_value(); }));
    return code.value_or(9999);
  }
  // The first line the script wrote as "<tag> <pid>".
  std::uint32_t logged_pid(const fs::path& log, const std::string& tag) {
    std::uint32_t pid = 0;
    eventually([&] {
      auto text = slurp(log);
      auto at = text.find(tag + " ");
      if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
      pid = static_cast<std::uint32_t>(std::stoul(text.substr(at + tag.size() + 1)));
      return true;
    });
    return pid;
  }
};

class LaunchTest : public LaunchFolder {
 protected:
  Spawner spawner_;
};

TEST_F(LaunchTest, OutputGoesToAppendedLogInWorkingFolderWithoutWithheldVariables) {
  ::setenv("ET_SECRET_TEST", "x", 1);
  ::setenv("et_lower_test", "y", 1);
  auto spec = shell("pwd; echo to-stderr >&2; cat; env | grep -i _test= | sort");
  spec.env_remove = {"ET_SECRET_TEST"};
  for (int run = 0; run < 2; ++run) {
    auto kp = spawn_kernel(spawner_, spec, 15890);
    ASSERT_TRUE(kp) << kp.error();
    EXPECT_TRUE(kp->job_attached());
    EXPECT_EQ(kp->rpc_port, 15890);
    EXPECT_EQ(wait_exit(kp->child), 0u);  // stdin is empty: cat returns at once
  }
  std::string once = fs::canonical(root_).string() + "\nto-stderr\net_lower_test=y\n";
  EXPECT_EQ(slurp(spec.log_path), once + once);
  ::unsetenv("ET_SECRET_TEST");
  ::unsetenv("et_lower_test");
}

TEST_F(LaunchTest, ExitCodesAndSignalDeaths) {
  struct Case {
    const char* script;
    std::uint32_t code;
  } cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -9 $$", 137}, {"kill -15 $$", 143}};
  for (const auto& c : cases) {
    auto kp = spawn_kernel(spawner_, shell(c.script), 1);
    ASSERT_TRUE(kp);
    EXPECT_EQ(wait_exit(kp->child), c.code) << c.script;
    EXPECT_EQ(has_exited(kp->child), c.code) << "status is kept";
  }
}

TEST_F(LaunchTest, LaunchFailuresNameTheirStep) {
  auto missing = shell("true");
  missing.program = root_ / "no-such-core";
  auto r = spawn_kernel(spawner_, missing, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "failed to spawn easytier-core: No such file or directory (os error 2)");

  auto bad_dir = shell("true");
  bad_dir.working_dir = root_ / "gone";
  r = spawn_kernel(spawner_, bad_dir, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), InstanceError::Kind::Spawn);

  std::ofstream(root_ / "plain-file") << "x";
  auto bad_folder = shell("true");
  bad_folder.log_path = root_ / "plain-file" / "logs" / "core.log";
  r = spawn_kernel(spawner_, bad_folder, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), InstanceError::Kind::Io);
  EXPECT_EQ(r.error().path(), (root_ / "plain-file" / "logs").string());

  auto log_is_folder = shell("true");
  fs::create_directories(root_ / "logs" / "core-dir.log");
  log_is_folder.log_path = root_ / "logs" / "core-dir.log";
  r = spawn_kernel(spawner_, log_is_folder, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "failed to open log file " + log_is_folder.log_path.string() + ": Is a directory (os error 21)");
}

// The log holds the network secret in clear: a link for its folder or at its (predictable) name,
// a second name or a pipe there refuses the start, and nothing outside changes.
TEST_F(LaunchTest, TheLogIsNeverOpenedThroughALinkASecondNameOrAPipe) {
  const fs::path outside = root_ / "outside";
  spit(outside / "target.log", "theirs");
  fs::permissions(outside / "target.log",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path home = root_ / "home";
  struct Case {
    const char* what;
    void (*plant)(const fs::path& logs, const fs::path& outside);
    InstanceError::Kind kind;
    const char* os_text;
  };
  const Case cases[] = {
      {"linked logs folder", [](const fs::path& l, const fs::path& o) { fs::create_directory_symlink(o, l); },
       InstanceError::Kind::Store, "is a link or not what the home keeps there"},
      {"link at the log name",
       [](const fs::path& l, const fs::path& o) {
         fs::create_directories(l);
         fs::create_symlink(o / "target.log", l / "core-1.log");
       },
       InstanceError::Kind::LogFile, "Too many levels of symbolic links"},
      {"second name at the log name",
       [](const fs::path& l, const fs::path& o) {
         fs::create_directories(l);
         fs::create_hard_link(o / "target.log", l / "core-1.log");
       },
       InstanceError::Kind::LogFile, ""},
      {"pipe at the log name",
       [](const fs::path& l, const fs::path&) {
         fs::create_directories(l);
         ASSERT_EQ(::mkfifo((l / "core-1.log").c_str(), 0600), 0);
       },
       InstanceError::Kind::LogFile, ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(home);
    fs::create_directories(home / "instances/i1");
    const fs::path logs = home / "instances/i1/logs";
    c.plant(logs, outside);
    const auto before = testkit::tree_snapshot_with_modes(outside);
    LaunchSpec spec = shell("echo secret");
    spec.log_path = logs / "core-1.log";
    spec.log_beneath = home;
    auto r = spawn_kernel(spawner_, spec, 1);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind(), c.kind) << c.what << ": " << r.error();
    EXPECT_NE(r.error().to_string().find(c.os_text), std::string::npos) << c.what << ": " << r.error();
    EXPECT_EQ(testkit::tree_snapshot_with_modes(outside), before) << c.what;
  }
  // The folder made on the way when missing, private.
  fs::remove_all(home);
  fs::create_directories(home / "instances/i1");
  LaunchSpec spec = shell("echo ok");
  spec.log_path = home / "instances/i1/logs/core-1.log";
  spec.log_beneath = home;
  auto kp = spawn_kernel(spawner_, spec, 1);
  ASSERT_TRUE(kp) << kp.error();
  EXPECT_EQ(wait_exit(kp->child), 0u);
  EXPECT_EQ(slurp(spec.log_path), "ok\n");
  EXPECT_EQ(fs::status(home / "instances/i1/logs").permissions(), fs::perms::owner_all);
}

// A start held from the home runs the program file it opened, in the folder it opened, and
// neither descriptor reaches the program (a script keeps its own file, which its shell reads).
TEST_F(LaunchTest, AHeldStartRunsTheOpenedProgramInTheOpenedFolderAndLeaksNoDescriptor) {
  const fs::path home = root_ / "home";
  const fs::path entry = home / "kernels/easytier-1";
  const fs::path work = home / "instances/i1";
  fs::create_directories(entry);
  fs::create_directories(work);
  fs::copy_file("/bin/ls", entry / "easytier-core");
  spit(entry / "script-core", "#!/bin/sh\npwd\n");
  fs::permissions(entry / "script-core", fs::perms::owner_all);
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string output;
  };
  const Case cases[] = {
      {"easytier-core", {"-1", "/proc/self/fd"}, "0\n1\n2\n3\n"},  // 3: ls's own listing
      {"script-core", {}, fs::canonical(work).string() + "\n"},
  };
  for (const auto& c : cases) {
    LaunchSpec spec{
        entry / c.program, c.args, work, home / "logs" / (std::string(c.program) + ".log"), {}, home, home};
    auto kp = spawn_kernel(spawner_, spec, 1);
    ASSERT_TRUE(kp) << c.program << ": " << kp.error();
    EXPECT_EQ(wait_exit(kp->child), 0u) << c.program;
    EXPECT_EQ(slurp(spec.log_path), c.output) << c.program;
  }

  // Opened without following a link: a link in the program's place or its folder's is no start.
  fs::create_symlink("/bin/true", entry / "linked-core");
  fs::create_directory_symlink(entry, home / "kernels/easytier-2");
  for (const fs::path& program : {entry / "linked-core", home / "kernels/easytier-2/easytier-core"}) {
    LaunchSpec spec{program, {}, work, home / "logs/linked.log", {}, home, home};
    auto r = spawn_kernel(spawner_, spec, 1);
    ASSERT_FALSE(r) << program;
    EXPECT_EQ(r.error().to_string(),
              "failed to spawn easytier-core: Too many levels of symbolic links (os error 40)")
        << program;
  }
}

// The store's entry folder, the store itself or the working folder swapped for a link to another
// user's folder while starts run: no start runs that user's program or starts in that folder.
TEST_F(LaunchTest, AFolderSwappedForALinkDuringStartsNeverRunsAnotherProgram) {
  const fs::path home = root_ / "home";
  const fs::path outside = root_ / "outside";
  const fs::path marker = outside / "ran";
  struct Case {
    const char* swapped;  // below the home
  };
  const Case cases[] = {{"kernels/easytier-1"}, {"kernels"}, {"instances/i1"}};
  for (const auto& c : cases) {
    fs::remove_all(home);
    fs::remove_all(outside);
    fs::create_directories(home / "kernels/easytier-1");
    fs::create_directories(home / "instances/i1");
    spit(home / "kernels/easytier-1/easytier-core", "#!/bin/sh\npwd\n");
    fs::permissions(home / "kernels/easytier-1/easytier-core", fs::perms::owner_all);
    // The other user's tree mirrors whatever is swapped: a program writing the marker at the
    // same place below it, and a working folder of its own.
    const fs::path theirs = outside / "tree";
    fs::create_directories(theirs / "easytier-1");
    fs::create_directories(theirs / "i1");
    for (const fs::path& p : {theirs / "easytier-core", theirs / "easytier-1/easytier-core"}) {
      spit(p, "#!/bin/sh\ntouch " + marker.string() + "\n");
      fs::permissions(p, fs::perms::owner_all);
    }
    const fs::path place = home / c.swapped;
    const fs::path aside = place.string() + ".aside";
    const fs::path link_to = fs::path(c.swapped).filename() == "kernels" ? theirs : theirs / place.filename();

    std::atomic<bool> done{false};
    std::thread swapper([&] {
      while (!done) {
        if (::rename(place.c_str(), aside.c_str()) != 0) continue;
        ::symlink(link_to.c_str(), place.c_str());
        std::this_thread::yield();
        ::unlink(place.c_str());
        ::rename(aside.c_str(), place.c_str());
      }
    });
    int started = 0;
    const fs::path log = home / "logs/core.log";
    for (int i = 0; i < 150; ++i) {
      LaunchSpec spec{
          home / "kernels/easytier-1/easytier-core", {}, home / "instances/i1", log, {}, home, home};
      auto kp = spawn_kernel(spawner_, spec, 1);
      if (!kp) continue;
      ++started;
      EXPECT_EQ(wait_exit(kp->child), 0u) << c.swapped;
    }
    done = true;
    swapper.join();
    EXPECT_FALSE(fs::exists(marker)) << c.swapped;
    EXPECT_GT(started, 0) << c.swapped;
    std::ifstream lines(log);
    std::string line;
    // The folder held is the real one, also when it was moved aside while the program ran.
    const std::string real = fs::canonical(home / "instances/i1").string();
    while (std::getline(lines, line))
      EXPECT_TRUE(line == real || line == real + ".aside") << c.swapped << ": " << line;
  }
}

TEST_F(LaunchTest, StopWaitsForAChildThatEndsByItself) {
  auto kp = spawn_kernel(spawner_, shell("trap '' TERM; echo ready $$; sleep 0.2"), 1);
  ASSERT_TRUE(kp);
  ASSERT_NE(logged_pid(kp->log_path, "ready"), 0u);  // the request to end is ignored from here on
  ASSERT_TRUE(stop_child(kp->child, 3000));
  EXPECT_EQ(kp->child.poll_exit(), 0u) << "it ended by itself, not by the kill";
}

// The stop asks first: a child (and its group) that honours SIGTERM ends at once, long before
// the grace period is over.
TEST_F(LaunchTest, StopAsksTheGroupToEndBeforeTheGracePeriod) {
  auto kp = spawn_kernel(spawner_, shell("sleep 100 & echo grandchild $!; wait"), 1);
  ASSERT_TRUE(kp);
  auto grandchild = logged_pid(kp->log_path, "grandchild");
  ASSERT_TRUE(is_pid_alive(grandchild));
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(stop_child(kp->child, 3000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_EQ(kp->child.poll_exit(), 128u + SIGTERM) << "ended by the request, not by the kill";
  EXPECT_TRUE(eventually([&] { return !is_pid_alive(grandchild); }));
}

TEST_F(LaunchTest, StopKillsTheWholeGroupEvenWhenTerminationIsIgnored) {
  auto kp = spawn_kernel(spawner_, shell("trap '' TERM; sleep 100 & echo grandchild $!; wait"), 1);
  ASSERT_TRUE(kp);
  auto grandchild = logged_pid(kp->log_path, "grandchild");
  ASSERT_TRUE(is_pid_alive(grandchild));
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(stop_child(kp->child, 300));
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::milliseconds(2300));
  EXPECT_EQ(kp->child.poll_exit(), 137u);
  EXPECT_TRUE(eventually([&] { return !is_pid_alive(grandchild); }));
}

TEST_F(LaunchTest, DroppingTheRecordEndsTheGroup) {
  std::uint32_t child = 0, grandchild = 0;
  {
    auto kp = spawn_kernel(spawner_, shell("sleep 100 & echo grandchild $!; wait"), 1);
    ASSERT_TRUE(kp);
    child = kp->child.pid();
    grandchild = logged_pid(kp->log_path, "grandchild");
    ASSERT_TRUE(is_pid_alive(child) && is_pid_alive(grandchild));
  }
  EXPECT_FALSE(is_pid_alive(child)) << "dropped children are reaped";
  EXPECT_TRUE(eventually([&] { return !is_pid_alive(grandchild); }));
}

// No spawner in this process: a fork copies only the calling thread, and the child must not
// inherit a lock another thread held at that moment (the child makes threads of its own).
TEST_F(LaunchFolder, TheKernelAndEverythingItStartedDieWithTheProgram) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const fs::path log = root_ / "logs" / "core-1.log";
  pid_t program = ::fork();
  if (program == 0) {
    // A stand-in for the whole application: its own spawner, one kernel, then it is killed.
    Spawner spawner;
    auto kp = spawn_kernel(spawner, shell("sleep 100 & echo grandchild $!; wait"), 1);
    std::uint32_t pid = kp ? kp->child.pid() : 0;
    [[maybe_unused]] auto n = ::write(fds[1], &pid, sizeof pid);
    ::pause();
    _exit(0);
  }
  std::uint32_t kernel = 0;
  ASSERT_EQ(::read(fds[0], &kernel, sizeof kernel), static_cast<ssize_t>(sizeof kernel));
  ASSERT_NE(kernel, 0u);
  std::uint32_t grandchild = logged_pid(log, "grandchild");
  ASSERT_TRUE(is_pid_alive(kernel));
  ASSERT_TRUE(grandchild != 0 && is_pid_alive(grandchild));
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  EXPECT_TRUE(eventually([&] { return !is_pid_alive(kernel); }));
  EXPECT_TRUE(eventually([&] { return !is_pid_alive(grandchild); })) << "the kernel's own children die too";
  ::close(fds[0]);
  ::close(fds[1]);
}

// A process in a group of its own, as a kernel would be, that sleeps until killed.
pid_t sleeping_group() {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    for (;;) ::pause();
  }
  ::setpgid(pid, pid);
  return pid;
}

TEST(GroupKeeperTest, OnlyGroupsStillWatchedDieWithTheProgram) {
  // A forgotten group stands for an id handed out again after a stop: the program's death
  // must not touch it.
  pid_t watched = sleeping_group(), forgotten = sleeping_group();
  pid_t program = ::fork();
  if (program == 0) {
    auto keeper = GroupKeeper::start();
    keeper->watch(watched);
    keeper->watch(forgotten);
    keeper->forget(forgotten);
    ::pause();
    _exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  int status = 0;
  EXPECT_EQ(::waitpid(watched, &status, 0), watched);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(::waitpid(forgotten, &status, WNOHANG), 0) << "the forgotten group keeps running";
  ::kill(forgotten, SIGKILL);
  ::waitpid(forgotten, nullptr, 0);
}

TEST(StopWait, AKernelThatCannotBeKilledTimesOutAfterTheExtraTwoSeconds) {
  qrb::testkit::ManualClock clock(1000);
  int kills = 0;
  auto r = wait_then_kill([] { return false; }, [&] { ++kills; }, 1500, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "process did not exit within 1500ms");
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(clock.now_ms() - 1000, 3500);

  qrb::testkit::ManualClock clock2(1000);
  int polls = 0;
  kills = 0;
  ASSERT_TRUE(wait_then_kill([&] { return ++polls == 4; }, [&] { ++kills; }, 1500, clock2));
  EXPECT_EQ(kills, 0);
  EXPECT_EQ(clock2.now_ms() - 1000, 150);
}

TEST_F(LaunchTest, RecordedPidsAreCheckedAgainstTheirStartTime) {
  EXPECT_FALSE(is_pid_alive(0));
  auto zero = terminate_pid(0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().to_string(), "process group error: terminate_pid: pid is 0");

  auto kp = spawn_kernel(spawner_, shell("sleep 100"), 1);
  ASSERT_TRUE(kp);
  auto pid = kp->child.pid();
  auto start = process_start_time(pid);
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, kp->child.start_ticks());
  EXPECT_TRUE(is_same_process(pid, *start));
  // The same number now naming another process must be neither trusted nor killed.
  EXPECT_FALSE(is_same_process(pid, *start + 1));
  EXPECT_FALSE(terminate_pid(pid, *start + 1));
  EXPECT_TRUE(is_pid_alive(pid));
  ASSERT_TRUE(terminate_pid(pid, *start));
  EXPECT_EQ(wait_exit(kp->child), 137u);
  EXPECT_FALSE(is_pid_alive(pid)) << "an ended child is not alive";
}

TEST(Elevation, RootIsElevatedAnOrdinaryUserIsNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  EXPECT_TRUE(is_elevated());
  pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(2);
    _exit(is_elevated() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qrb::process
