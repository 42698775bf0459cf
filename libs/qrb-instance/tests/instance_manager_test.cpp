/*
 * Runs InstanceManager against a config store in a temporary directory and real child processes
 * started from a test executable. The manager learns of a kernel in two ways: from its own process
 * table, for kernels of this run, or from the pid and port in the saved profile together with a
 * stamp of pid and start time, for kernels of an earlier run. The tests fill one source or the
 * other and then compare process facts, status and the list of running ids. Others cover the
 * private core config, pending restarts, caches and the port book, whose contents must outlive a
 * manager.
 */
#include "qrb/instance/instance_manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "qrb/instance/core_doc.hpp"
#include "qrb/instance/kernel_stamp.hpp"
#include "qrb/process/kernel_command.hpp"
#include "qrb/process/process_control.hpp"
#include "temp_dir.hpp"

namespace qrb::instance {
namespace {

namespace fs = std::filesystem;
using config::InstanceConfig;

// Each test gets its own store and kernel entry below root_. Several managers may be built over
// the same store, which is how a restart of the application is played.
class ManagerTest : public testing::TempDir {
 protected:
  void SetUp() override {
    // The base set-up comes first because the paths below are built on root_.
    TempDir::SetUp();
    store_.emplace(root_ / ".quorbel");
    kernel_.dir = root_ / "kernel-entry";
    fs::create_directories(kernel_.dir);
    fs::copy_file(fs::path(QRB_STANDIN_DIR) / "easytier-core", kernel_.core_path());
  }

  // Builds a manager on the fixture's store. A failed create is recorded as a test failure and
  // gives null.
  std::unique_ptr<InstanceManager> manager(PortProbe probe = PortProbe::system()) {
    ManagerOptions options;
    options.secrets = store_->secret_store(root_ / "secret.key");
    options.port_probe = std::move(probe);
    auto m = InstanceManager::create(*store_, std::move(options));
    EXPECT_TRUE(m) << m.error();
    return m ? std::move(m).value() : nullptr;
  }

  // Writes a new profile to the store and returns the caller's own copy. Later changes to that
  // copy reach the disk only through save_instance.
  InstanceConfig stored_instance(std::string name) {
    auto c = InstanceConfig::create(std::move(name));
    c.network.name = "team";
    c.network.secret_ref = "dpapi:" + c.id;
    c.network.ipv4 = "10.144.0.7";
    auto made = store_->create_instance_dir(c);
    EXPECT_TRUE(made) << made.error();
    return c;
  }

  // Starts the stand-in for an instance and waits until its control port listens.
  KernelProcess launch(process::Spawner& spawner, const InstanceConfig& c, std::uint16_t rpc) {
    auto core = store_->write_core_config(c, "secret", build_core_doc);
    EXPECT_TRUE(core) << core.error();
    auto log = store_->instance_logs_dir(c.id) / "core-test.log";
    auto spec = process::build_kernel_command(
        {c.id, c.kind, &kernel_, core.value_or(fs::path()), log, config::instance_hostname(c), rpc});
    auto kp = process::spawn_kernel(spawner, spec, rpc);
    EXPECT_TRUE(kp) << kp.error();
    // Polls the log for at most 300 rounds of 10 ms, about three seconds, and stops early once the
    // line appears. The check after the loop tells a timeout or a wrong port apart from success
    // and prints the log.
    for (int i = 0; i < 300 && slurp(log).find("rpc: ") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(slurp(log).find("rpc: " + std::to_string(rpc)), std::string::npos) << slurp(log);
    return std::move(kp).value();
  }

  // What the start leaves in the profile for a later run of the application to find.
  void record_runtime(InstanceConfig& c, const KernelProcess& kp) {
    c.runtime.pid = kp.child.pid();
    c.runtime.rpc_port = kp.rpc_port;
    ASSERT_TRUE(store_->save_instance(c));
    ASSERT_TRUE(record_kernel_stamp(*store_, c.id, {kp.child.pid(), kp.child.start_ticks()}));
  }

  // Optional because the store can be built only once SetUp knows the directory.
  std::optional<config::ConfigStore> store_;
  kernel::InstalledKernel kernel_;
};

TEST_F(ManagerTest, CoreConfigHoldingTheSecretIsPrivate) {
  auto m = manager();
  auto c = stored_instance("office");
  auto path = store_->write_core_config(c, "top-secret", build_core_doc);
  ASSERT_TRUE(path) << path.error();
  struct stat file {
  }, folder{};
  ASSERT_EQ(::stat(path->c_str(), &file), 0);
  ASSERT_EQ(::stat(path->parent_path().c_str(), &folder), 0);
  // The mask 07777 also covers the setuid, setgid and sticky bits, so none of them may be set
  // either.
  EXPECT_EQ(file.st_mode & 07777, 0400u) << "owner-only, and read-only once written";
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_NE(slurp(*path).find("network_secret = \"top-secret\""), std::string::npos);
  // A second start rewrites the read-only file.
  ASSERT_TRUE(store_->write_core_config(c, "other", build_core_doc));
  EXPECT_NE(slurp(*path).find("network_secret = \"other\""), std::string::npos);
}

TEST_F(ManagerTest, AKernelOfThisRunIsSeenThroughTheTable) {
  auto m = manager();
  auto c = stored_instance("office");
  EXPECT_EQ(m->compute_status(c).state, InstanceState::Created);
  auto rpc = ephemeral_port();
  // The process is put into the table by hand and nothing is written to the profile, so the
  // answers below can come only from the table.
  m->processes().emplace(c.id, launch(m->spawner(), c, rpc));
  auto pid = m->processes().at(c.id).child.pid();

  auto info = m->process_info(c.id);
  ASSERT_TRUE(info);
  // The closing flag is true for a kernel of this run, and the path names its log file. An adopted
  // kernel gives false and the log directory instead.
  EXPECT_EQ(*info,
            (ProcessInfo{pid, rpc, (store_->instance_logs_dir(c.id) / "core-test.log").string(), true}));
  EXPECT_TRUE(m->is_running(c.id));
  EXPECT_EQ(m->running_instance_ids(), std::vector<std::string>{c.id});
  auto status = m->compute_status(c);
  EXPECT_EQ(status.state, InstanceState::Running);
  EXPECT_EQ(status.pid, pid);
  EXPECT_EQ(status.rpc_port, rpc);
  // The kernel version is not installed in this home's store, so its control tool is unknown.
  auto ctx = m->rpc_context(c.id);
  ASSERT_FALSE(ctx);
  EXPECT_EQ(instance_error_to_api(std::move(ctx).error()).code, "E1001");

  ASSERT_TRUE(process::stop_child(m->processes().at(c.id).child, 200));
  // With the entry gone, no recorded pid is left to fall back on, so the instance counts as not
  // running at once.
  m->processes().erase(c.id);
  EXPECT_FALSE(process::is_pid_alive(pid));
  EXPECT_FALSE(m->is_running(c.id));
  auto none = m->rpc_context(c.id);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().variant(), ManagerError::Variant::NotRunning);
}

TEST_F(ManagerTest, AKernelOfAnEarlierRunIsAdoptedOnlyWhileItIsTheRecordedProcess) {
  // A spawner outside the manager plays the earlier run: the kernel is alive, yet the new
  // manager's table does not know it.
  process::Spawner earlier_run;
  auto c = stored_instance("office");
  auto kp = launch(earlier_run, c, ephemeral_port());
  record_runtime(c, kp);
  auto m = manager();

  auto info = m->process_info(c.id);
  ASSERT_TRUE(info);
  EXPECT_EQ(*info,
            (ProcessInfo{kp.child.pid(), kp.rpc_port, store_->instance_logs_dir(c.id).string(), false}));
  EXPECT_EQ(m->running_instance_ids(), std::vector<std::string>{c.id});
  EXPECT_EQ(m->compute_status(c).state, InstanceState::Running);

  // The same pid with another start time is a different process: not ours, not running.
  ASSERT_TRUE(record_kernel_stamp(*store_, c.id, {kp.child.pid(), kp.child.start_ticks() + 1}));
  EXPECT_FALSE(m->process_info(c.id));
  EXPECT_TRUE(m->running_instance_ids().empty());
  auto status = m->compute_status(c);
  EXPECT_EQ(status.state, InstanceState::Stopped) << "it ran before: its rpc port is recorded";
  EXPECT_EQ(status.rpc_port, kp.rpc_port);
  forget_kernel_stamp(*store_, c.id);
  EXPECT_FALSE(m->is_running(c.id)) << "a pid without a start time is not trusted";

  // Alive but without a recorded rpc port: listed as running, yet without process facts.
  ASSERT_TRUE(record_kernel_stamp(*store_, c.id, {kp.child.pid(), kp.child.start_ticks()}));
  // The stamp matches again, so only the missing port separates the two answers below.
  c.runtime.rpc_port = 0;
  ASSERT_TRUE(store_->save_instance(c));
  EXPECT_FALSE(m->process_info(c.id));
  EXPECT_EQ(m->running_instance_ids(), std::vector<std::string>{c.id});

  // Clearing resets the saved pid and removes the stamp as well, so the process can no longer be
  // adopted.
  m->clear_runtime_section(c.id);
  EXPECT_EQ(store_->load_instance(c.id)->runtime.pid, 0u);
  EXPECT_FALSE(read_kernel_stamp(*store_, c.id));
}

// Later passes check only the instances an earlier pass found: those still running as their
// recorded process are answered, and nothing outside the candidates (or in `skip`) is.
TEST_F(ManagerTest, CheckingOnlyTheCandidatesAnswersThoseThatStillRunAsRecorded) {
  process::Spawner earlier_run;
  auto a = stored_instance("a"), b = stored_instance("b"), c = stored_instance("c"),
       idle = stored_instance("idle");
  auto ka = launch(earlier_run, a, ephemeral_port());
  auto kb = launch(earlier_run, b, ephemeral_port());
  auto kc = launch(earlier_run, c, ephemeral_port());
  record_runtime(a, ka);
  record_runtime(b, kb);
  record_runtime(c, kc);
  // Overwrites b's stamp with a start time one tick off, so b is alive but no longer the recorded
  // process.
  ASSERT_TRUE(record_kernel_stamp(*store_, b.id, {kb.child.pid(), kb.child.start_ticks() + 1}));

  // Besides the three started instances the candidates hold one that never ran and an id without a
  // profile; neither may appear or cause an error. Both lists are sorted because the ids are
  // random and the result is compared in order.
  std::vector<std::string> all{a.id, b.id, c.id, idle.id, "gone"};
  std::sort(all.begin(), all.end());
  std::vector<std::string> expected{a.id, c.id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(recorded_kernel_ids_among(*store_, all), expected);
  // With every instance as a candidate, the narrow check must agree with the full scan.
  EXPECT_EQ(recorded_kernel_ids_among(*store_, all), recorded_kernel_ids(*store_));
  EXPECT_EQ(recorded_kernel_ids_among(*store_, {a.id}), std::vector<std::string>{a.id})
      << "c is no candidate";
  // The third argument leaves c out although it is a candidate and still running.
  EXPECT_EQ(recorded_kernel_ids_among(*store_, all, {c.id}), std::vector<std::string>{a.id});
  EXPECT_TRUE(recorded_kernel_ids_among(*store_, {}).empty());
}

TEST_F(ManagerTest, StatusWithoutAKernel) {
  auto m = manager();
  auto c = stored_instance("office");
  // The port is set only in this copy, not saved: compute_status reads the config it is handed. A
  // recorded port without a process means Stopped, whereas a fresh profile gives Created.
  c.runtime.rpc_port = 15890;
  auto s = m->compute_status(c);
  EXPECT_EQ(s.state, InstanceState::Stopped);
  EXPECT_EQ(s.rpc_port, 15890);
  EXPECT_FALSE(s.pid);

  // Plants a table entry that claims a running pid with no process behind it. The computed status
  // must drop the pid and take a new time instead of repeating the entry.
  auto stale = InstanceStatus::initial(c.id, "2.6.4", "2000-01-01T00:00:00Z");
  stale.state = InstanceState::Running;
  stale.pid = 4242;
  m->statuses()[c.id] = stale;
  s = m->compute_status(c);
  EXPECT_EQ(s.state, InstanceState::Stopped);
  EXPECT_FALSE(s.pid);
  EXPECT_NE(s.since, stale.since);
  EXPECT_EQ(m->statuses().at(c.id), stale) << "computing never writes the table";

  auto loaded = m->load_instance_status("0190c3a5-0000-7000-8000-000000000000");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(instance_error_to_api(std::move(loaded).error()).code, "B1004");
}

TEST_F(ManagerTest, PendingRestartsAreSupervised) {
  auto m = manager();
  // Only a record whose second field is set counts as a pending restart: b has an entry but no
  // value there, so it is neither reported nor supervised.
  m->restarts()["b"] = RestartRecord{1, std::nullopt, 0};
  m->restarts()["a"] = RestartRecord{1, 5000, 2};
  EXPECT_TRUE(m->has_restart_record("a"));
  EXPECT_FALSE(m->has_restart_record("b"));
  EXPECT_EQ(m->supervised_instance_ids(), std::vector<std::string>{"a"});
  m->peer_cache()["a"]["p2"] = rpc::PeerRow{};
  m->peer_cache()["a"]["p1"] = rpc::PeerRow{};
  m->full_refresh_at()["a"] = 7;
  EXPECT_EQ(m->peer_snapshot("a").size(), 2u);
  // Drops the peers and the time of the last full refresh together.
  m->forget_instance_caches("a");
  EXPECT_TRUE(m->peer_snapshot("a").empty());
  EXPECT_FALSE(m->full_refresh_at().count("a"));
}

TEST_F(ManagerTest, PortsAreBookedAcrossARestartOfTheManager) {
  // Every port counts as free, so the scan's outcome does not depend on what else runs here.
  auto all_free = [] {
    return PortProbe{[](std::uint16_t) { return true; }, [](std::uint16_t) { return true; }};
  };
  auto c = stored_instance("office");
  auto d = stored_instance("depot");
  PortPair first{};
  {
    auto m = manager(all_free());
    // The depot books first, so the office instance gets a later pair, 15891 and 21010. That makes
    // the reuse below telling, as a fresh scan over ports that all count as free could give
    // another pair.
    ASSERT_TRUE(m->ports().allocate_ports(d.id));
    auto pair = m->ports().allocate_ports(c.id);
    ASSERT_TRUE(pair);
    // Copied out because the first manager ends with this block, leaving the file as the only link
    // to the next one.
    first = *pair;
  }
  std::string book = slurp(store_->ports_file());
  auto m = manager(all_free());
  auto again = m->ports().allocate_ports(c.id);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, first);
  EXPECT_EQ(*again, (PortPair{15891, 21010}));
  EXPECT_EQ(slurp(store_->ports_file()), book) << "a reused pair writes nothing";
  ASSERT_TRUE(m->ports().release_ports(d.id));
  // Built after the release, so it shows that the release reached the file and left the other
  // booking alone.
  auto third = manager(all_free());
  EXPECT_EQ(third->ports().book().allocated.count(d.id), 0u);
  EXPECT_EQ(third->ports().book().allocated.at(c.id), first);
}

TEST_F(ManagerTest, ADamagedPortBookStopsTheManager) {
  // The text is valid JSON but not accepted as a port book. Creation must fail and name the file
  // rather than start with an empty book.
  spit(store_->ports_file(), "{\"allocated\": {}}");
  auto m =
      InstanceManager::create(*store_, {store_->secret_store(root_ / "secret.key"), PortProbe::system()});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().variant(), ManagerError::Variant::Instance);
  EXPECT_TRUE(m.error().to_string().starts_with("io error at " + store_->ports_file().string() + ": "));
}

}  // namespace
}  // namespace qrb::instance
