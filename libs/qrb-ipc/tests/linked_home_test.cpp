// A home that a sync tool, a restored backup or another local user has planted links in: no
// create, write, mode change or log read goes through them, and nothing outside changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "backend_fixture.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/instance/kernel_stamp.hpp"
#include "qrb/instance/launch_hint.hpp"
#include "qrb/instance/log_tail.hpp"
#include "qrb/ipc/diagnostics.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/ipc/last_running.hpp"
#include "qrb/testing/temp_dir.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;

class LinkedHome : public testing::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    outside_ = root_ / "outside";
    fs::create_directories(outside_ / "empty");
    ::chmod((outside_ / "empty").c_str(), 01777);
  }
  std::string create(const std::string& name) {
    CreateInstanceInput in;
    in.name = name;
    in.secret = "team-secret";
    in.kind = config::InstanceKind::Relay;
    in.peers = {"tcp://203.0.113.1:11010"};
    config::ListenersSection l;
    l.tcp = l.udp = testing::listener_port();
    in.listeners = l;
    auto v = create_instance(*backend_, in);
    EXPECT_TRUE(v) << v.error();
    return v ? v->id : "";
  }
  // An outside file with `bytes` and `mode` that `inside` becomes a second name of.
  void second_name(const fs::path& inside, const std::string& name, unsigned mode) {
    const fs::path file = outside_ / name;
    fs::copy_file(inside, file, fs::copy_options::overwrite_existing);
    ::chmod(file.c_str(), mode);
    fs::remove(inside);
    fs::create_hard_link(file, inside);
  }
  void link_in_place(const fs::path& inside) {
    fs::rename(inside, fs::path(inside) += ".aside");
    fs::create_directory_symlink(outside_ / "empty", inside);
  }
  void put_back(const fs::path& inside) {
    fs::remove(inside);
    fs::rename(fs::path(inside) += ".aside", inside);
  }
  std::map<std::string, std::string> outside() const { return testkit::tree_snapshot_with_modes(outside_); }

  fs::path outside_;
};

TEST_F(LinkedHome, LinkedFoldersAndSecondNamesLeaveEveryOutsideFileAsItWas) {
  const std::string id = create("office");
  ASSERT_FALSE(id.empty());
  config::ConfigStore store(home_);
  // Second names of outside files with modes a writer would widen or narrow.
  second_name(store.instance_file(id), "profile", 0444);
  second_name(store.secrets_dir() / (id + ".dpapi"), "secret", 0644);
  ASSERT_TRUE(update_instance(*backend_, id, UpdateInstanceInput{.name = std::string("renamed")}));
  ASSERT_TRUE(start_instance(*backend_, id));
  ASSERT_TRUE(stop_instance(*backend_, id));
  second_name(store.core_file(id), "core", 0400);
  ASSERT_TRUE(update_instance(*backend_, id, UpdateInstanceInput{.secret = std::string("new-secret")}));
  ASSERT_TRUE(start_instance(*backend_, id));
  ASSERT_TRUE(stop_instance(*backend_, id));
  const auto before = outside();
  EXPECT_EQ(before.at("profile").substr(0, 5), "0444 ");
  EXPECT_EQ(before.at("secret").substr(0, 5), "0644 ");
  EXPECT_EQ(before.at("core").substr(0, 5), "0400 ");

  // Links at the next log names (predictable to the second): the start is refused.
  const fs::path logs = store.instance_logs_dir(id);
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  for (int s = 0; s < 30; ++s) {
    const fs::path name = logs / instance::kernel_log_file_name(config::utc_timestamp_at(now + s));
    if (fs::exists(name)) fs::remove(name);  // an earlier start's, in the same second
    fs::create_symlink(outside_ / "secret", name);
  }
  auto refused = start_instance(*backend_, id);
  EXPECT_FALSE(refused);
  for (const auto& e : fs::directory_iterator(logs))
    if (fs::is_symlink(e.symlink_status())) fs::remove(e.path());

  // A linked folder of the home at each place, through start, create and the secret store.
  struct Case {
    fs::path place;
    bool start;  // else a create
  };
  for (const Case& c : {Case{logs, true}, Case{store.runtime_dir(), true}, Case{store.secrets_dir(), false},
                        Case{store.instances_dir(), false}}) {
    link_in_place(c.place);
    if (c.start) {
      auto r = start_instance(*backend_, id);
      EXPECT_FALSE(r) << c.place;
      if (r) (void)stop_instance(*backend_, id);
    } else {
      CreateInstanceInput in;
      in.name = "other";
      in.secret = "s";
      in.kind = config::InstanceKind::Relay;
      auto r = create_instance(*backend_, in);
      ASSERT_FALSE(r) << c.place;
      EXPECT_EQ(r.error().code, "B1900") << r.error();
      EXPECT_NE(r.error().message.find(c.place.string()), std::string::npos) << r.error();
    }
    EXPECT_EQ(outside(), before) << c.place;
    put_back(c.place);
  }
  EXPECT_TRUE(start_instance(*backend_, id));
  EXPECT_TRUE(stop_instance(*backend_, id));
  EXPECT_EQ(outside(), before);
}

// The log is opened first and checked on its descriptor: a link or a pipe swapped in for it
// (in one step, as renameat2 exchanges two names) is neither followed nor waited on.
TEST_F(LinkedHome, ALinkOrPipeSwappedInForTheLogNeitherLeaksNorBlocks) {
  const std::string id = create("office");
  ASSERT_FALSE(id.empty());
  const fs::path logs = config::ConfigStore(home_).instance_logs_dir(id);
  const fs::path log = logs / "core-20260101T000000Z.log";
  { std::ofstream(log) << "our line\n"; }
  { std::ofstream(outside_ / "theirs") << "OUTSIDE\n"; }
  fs::create_symlink(outside_ / "theirs", logs / "spare-link");
  ASSERT_EQ(::mkfifo((logs / "spare-pipe").c_str(), 0600), 0);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 0; !stop; ++i) {
      const char* spare = i % 2 ? "spare-link" : "spare-pipe";
      const fs::path other = logs / spare;
      (void)::renameat2(AT_FDCWD, log.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  auto reads = std::async(std::launch::async, [&] {
    int ours = 0;
    for (int i = 0; i < 5000 && ours < 20; ++i) {
      auto tail = instance_log(*backend_, id, 10);
      if (!tail) continue;  // found swapped out: refused, or no log at that moment
      EXPECT_EQ(tail->lines, std::vector<std::string>{"our line"});
      ours += tail->lines == std::vector<std::string>{"our line"};
    }
    return ours;
  });
  const bool finished = reads.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  stop = true;
  swapper.join();
  if (!finished) {
    // Free a reader held on the pipe, so the test can end and report it.
    for (const char* name : {"spare-pipe", "core-20260101T000000Z.log"}) {
      const int fd = ::open((logs / name).c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }
  EXPECT_TRUE(finished) << "a log read waited on a pipe";
  EXPECT_GT(reads.get(), 0);
}

// An instance folder swapped for a link between any two steps of an update: every write goes to
// the folder that was opened, and nothing (profile or temporary file) lands outside.
TEST_F(LinkedHome, AnInstanceFolderSwappedForALinkGetsNothingWrittenOutside) {
  const std::string id = create("office");
  ASSERT_FALSE(id.empty());
  const fs::path instances = config::ConfigStore(home_).instances_dir();
  fs::create_directory_symlink(outside_ / "empty", instances / "spare");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path a = instances / id, b = instances / "spare";
    for (int k = 0; !stop; ++k) {
      (void)::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
      // The link stays briefly; the real folder stays from 0.2 to 4 ms, so that some updates
      // meet it all the way through however slow a build makes them.
      const bool link_in_place = k % 2 == 0;
      std::this_thread::sleep_for(std::chrono::microseconds(link_in_place ? 200 : 200 * (1 + (k / 2) % 20)));
    }
  });
  int updated = 0;
  for (int i = 0; i < 5000 && updated < 50; ++i)
    updated += static_cast<bool>(
        update_instance(*backend_, id, UpdateInstanceInput{.name = "n" + std::to_string(i)}));
  stop = true;
  swapper.join();
  if (fs::is_symlink(instances / id)) {
    fs::remove(instances / id);
    fs::rename(instances / "spare", instances / id);
  }
  EXPECT_GT(updated, 0);
  EXPECT_TRUE(fs::is_empty(outside_ / "empty"));
  EXPECT_TRUE(get_instance(*backend_, id));
}

// Each reader and remover of the home, run while every folder on its way is a link, and while
// it is swapped for one again and again: the link leads to a copy of the folder outside, baited
// with what the operation looks for (a stamp, an old log, a newer log, a package's place), and
// that copy stays byte for byte; no answer carries what only the copy holds.
TEST_F(LinkedHome, FoldersOnTheWayLinkedOrSwappedLeaveTheOutsideTreeAsItWas) {
  const std::string id = create("office");
  ASSERT_FALSE(id.empty());
  const config::ConfigStore store(home_);
  const fs::path inst = store.instance_dir(id);
  const fs::path logs = store.instance_logs_dir(id);
  const std::string ours = "core-20260101T000000Z.log";
  const std::string bait = "core-99991231T235959Z.log";
  auto lay_home = [&] {
    { std::ofstream(logs / ours) << "our line\n"; }
    ASSERT_TRUE(instance::record_kernel_stamp(store, id, {1, 2}));
    fs::create_directories(home_ / "logs");
    { std::ofstream(home_ / "logs/app-2026-12-31.log") << "app line\n"; }
    fs::create_directories(home_ / "diagnostics");
  };
  lay_home();
  // A copy of `place` outside, with every log and stamp in it turned into bait.
  int copies = 0;
  auto decoy_of = [&](const fs::path& place) {
    const fs::path copy = outside_ / ("copy-" + std::to_string(++copies));
    fs::copy(place, copy, fs::copy_options::recursive);
    for (auto it = fs::recursive_directory_iterator(copy); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("core-") || name.starts_with("app-")) std::ofstream(it->path()) << "OUTSIDE\n";
      if (name == "kernel.pid") std::ofstream(it->path()) << "4242 17\n";
      if (name == "logs" && it->is_directory()) {
        std::ofstream(it->path() / bait) << "OUTSIDE\n";
        const fs::path old = it->path() / "core-20000101T000000Z.log";
        std::ofstream(old) << "OUTSIDE\n";
        fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
      }
    }
    return copy;
  };

  std::vector<std::string> leaks;
  struct Case {
    const char* what;
    std::vector<fs::path> places;
    int rounds;
    std::function<void()> run;
  };
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  const Case cases[] = {
      {"kernel stamp",
       {store.instances_dir(), inst},
       400,
       [&] {
         if (auto st = instance::read_kernel_stamp(store, id); st && st->pid == 4242)
           leaks.push_back("stamp read");
         instance::forget_kernel_stamp(store, id);
         (void)instance::record_kernel_stamp(store, id, {1, 2});
       }},
      {"log pruning", {store.instances_dir(), inst, logs}, 400, [&] { prune_kernel_logs(home_, 7, now_ms); }},
      {"log tail",
       {store.instances_dir(), inst, logs},
       300,
       [&] {
         if (auto tail = instance::tail_lines(logs / ours, 10, home_);
             tail && tail->lines != std::vector<std::string>{"our line"})
           leaks.push_back("tail read");
         if (auto tail = instance_log(*backend_, id, 10)) {
           if (tail->path != (logs / ours).string()) leaks.push_back("instance log named " + tail->path);
           if (tail->lines != std::vector<std::string>{"our line"}) leaks.push_back("instance log read");
         } else if (tail.error().to_string().find(bait) != std::string::npos) {
           leaks.push_back("instance log named " + tail.error().to_string());
         }
       }},
      {"diagnostics package",
       {home_ / "diagnostics", home_ / "logs"},
       6,
       [&] {
         (void)export_diagnostics(*backend_);
         // Whatever became of the export, no package folder is left behind in the home.
         std::error_code ec;
         for (const auto& e : fs::directory_iterator(home_ / "diagnostics", ec))
           if (e.path().extension() != ".zip" && !fs::is_symlink(e.symlink_status()))
             leaks.push_back("package left " + e.path().string());
       }},
  };
  for (const Case& c : cases) {
    for (const fs::path& place : c.places) {
      const fs::path spare = fs::path(place) += ".spare";
      fs::create_directory_symlink(decoy_of(place), spare);
      const auto before = outside();
      // A link in the place for the whole run.
      ASSERT_EQ(::renameat2(AT_FDCWD, place.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE), 0);
      for (int i = 0; i < 3; ++i) c.run();
      ASSERT_EQ(::renameat2(AT_FDCWD, place.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE), 0);
      // Swapped for the link and back while it runs.
      std::atomic<bool> stop{false};
      std::thread swapper([&] {
        for (int k = 0; !stop; ++k) {
          (void)::renameat2(AT_FDCWD, place.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
          std::this_thread::sleep_for(std::chrono::microseconds(100 + 50 * (k % 7)));
        }
      });
      for (int i = 0; i < c.rounds; ++i) c.run();
      stop = true;
      swapper.join();
      if (fs::is_symlink(fs::symlink_status(place)))
        ASSERT_EQ(::renameat2(AT_FDCWD, place.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE), 0);
      EXPECT_EQ(outside(), before) << c.what << " through " << place;
      fs::remove(spare);
      lay_home();
    }
    EXPECT_EQ(leaks, std::vector<std::string>{}) << c.what;
    leaks.clear();
  }
}

}  // namespace
}  // namespace qrb::ipc
