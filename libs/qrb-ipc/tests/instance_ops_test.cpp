// The instance operations end to end: stand-in kernel, event stream, share links, snapshot.
#include "qrb/ipc/instance_ops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "backend_fixture.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/ipc/last_running.hpp"
#include "qrb/testing/share_links.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;

class Ops : public testing::BackendTest {
 protected:
  // The input is untidy on purpose: a padded secret, a padded peer, a blank peer, and an address
  // and SOCKS5 port that a relay does not keep. Tests rely on the tidied result, such as the
  // single peer and the secret "team-secret".
  InstanceView create(const std::string& name, config::InstanceKind kind = config::InstanceKind::Relay) {
    CreateInstanceInput in;
    in.name = name;
    in.secret = "  team-secret ";
    in.kind = kind;
    in.ipv4 = "10.144.144.7";
    in.socks5_port = 1080;
    in.peers = {" tcp://203.0.113.1:11010 ", "  "};
    config::ListenersSection l;
    // TCP and UDP can share one number, since their port spaces are separate.
    l.tcp = l.udp = free_port();
    in.listeners = l;
    auto v = create_instance(*backend_, in);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failure the
    // caller goes on with an empty view.
    EXPECT_TRUE(v) << v.error();
    return v.value_or(InstanceView{});
  }
  static std::uint16_t free_port() {
    // Test processes with different pids mostly start at different ports, ten apart: pid 4321
    // gives 321, hence 20000 + 3210 = 23210. The counter is shared by all tests in the process and
    // does not probe the port, so the name promises only that this process has not handed the
    // number out before.
    static std::uint16_t next = static_cast<std::uint16_t>(20000 + (::getpid() % 2000) * 10);
    return next++;
  }
  static std::string decode_link(const std::string& link) { return testkit::decode_share_link(link); }
};

TEST_F(Ops, LifecycleWithItsEventsAndViews) {
  auto v = create("office");
  EXPECT_FALSE(v.ipv4);  // a relay keeps neither address nor SOCKS5 port
  EXPECT_FALSE(v.socks5_port);
  EXPECT_EQ(v.peers.size(), 1u);
  EXPECT_EQ(v.peers[0].uri, "tcp://203.0.113.1:11010");
  EXPECT_TRUE(v.has_secret);
  EXPECT_EQ(v.state_label, "已创建");
  EXPECT_EQ(v.health_label, "未运行");

  auto started = start_instance(*backend_, v.id);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->status.state, InstanceState::Running);
  EXPECT_EQ(started->health, Health::Healthy);
  ASSERT_TRUE(started->running);
  EXPECT_EQ(started->running->pid, *started->status.pid);
  {
    // The inner block ends the guard's life before the next operation is run on the backend.
    auto s = backend_->lock();
    EXPECT_TRUE(s->metric_histories.contains(v.id));
    EXPECT_TRUE(s->poll_cooldowns.contains(v.id));
  }

  // A running instance takes no changes, not even a new name, and the refusal comes as B1001.
  auto patch = update_instance(*backend_, v.id, UpdateInstanceInput{.name = std::string("renamed")});
  ASSERT_FALSE(patch);
  EXPECT_EQ(patch.error().code, "B1001");
  EXPECT_EQ(patch.error().detail, "instance `" + v.id + "` is running");

  auto detail = instance_detail(*backend_, v.id);
  ASSERT_TRUE(detail) << detail.error();
  ASSERT_TRUE(detail->node);
  EXPECT_EQ(detail->node->hostname, "standin-node");
  EXPECT_EQ(detail->topology.peers.size(), 2u);
  // One sample is present although no polling was set up here.
  EXPECT_EQ(detail->metrics.samples.size(), 1u);
  EXPECT_EQ(detail->metrics.traffic_source, TrafficSource::Stats);

  auto list = list_instances(*backend_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_TRUE((*list)[0].last_event_at_ms);

  auto log = instance_log(*backend_, v.id, std::nullopt);
  ASSERT_TRUE(log) << log.error();
  EXPECT_NE(std::find(log->lines.begin(), log->lines.end(), "arg: -r"), log->lines.end());

  auto stopped = stop_instance(*backend_, v.id);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(stopped->state_label, "已停止");
  EXPECT_FALSE(stopped->running);

  auto restarted = restart_instance(*backend_, v.id);  // of a stopped instance: a plain start
  ASSERT_TRUE(restarted) << restarted.error();
  ASSERT_TRUE(restart_instance(*backend_, v.id));

  // The instance is running again after the second restart, so this also covers removal without a
  // stop beforehand.
  ASSERT_TRUE(remove_instance(*backend_, v.id));
  EXPECT_FALSE(fs::exists(home_ / "instances" / v.id));
  // Restarting the running instance adds only a start entry and removing it only the deletion
  // entry; neither writes a stop entry. The single stop line comes from the explicit
  // stop_instance.
  EXPECT_EQ(event_texts(), (std::vector<std::string>{
                               "info lifecycle office 新建实例（仅中转）",
                               "info lifecycle office 已启动 · 仅中转",
                               "info lifecycle office 已停止",
                               "info lifecycle office 已启动 · 仅中转",
                               "info lifecycle office 已启动 · 仅中转",
                               "warn lifecycle office 实例已删除",
                           }));

  // The removed instance's entries go; nothing else is touched.
  record_event(home_, "info", "system", std::nullopt, "system", "kept");
  auto purged = purge_events(*backend_);
  ASSERT_TRUE(purged) << purged.error();
  // Six is the number of entries listed above, all of which carry the removed id. The system entry
  // has no id and is the one kept.
  EXPECT_EQ(purged->removed, 6u);
  EXPECT_EQ(purged->kept, 1u);
  EXPECT_EQ(purge_events(*backend_)->removed, 0u);
}

TEST_F(Ops, RefusedAndFailedStartsWriteFaultEntries) {
  CreateInstanceInput in;
  in.name = "old-kernel";
  in.secret = "s";
  in.kind = config::InstanceKind::Relay;
  // Creation trims the version but does not ask whether it is installed; that is found out at
  // start. An update is stricter and refuses a version that is not installed, as 3.0 shows below.
  in.kernel_version = " 9.9.9 ";
  auto v = create_instance(*backend_, in);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->kernel_version, "9.9.9");
  auto refused = start_instance(*backend_, v->id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "E1001");
  EXPECT_EQ(refused.error().detail,
            "preflight(`" + v->id + "`) reported E1001: kernel 9.9.9 is not installed");
  EXPECT_EQ(event_texts().back(), "error fault old-kernel 启动被拒：E1001 所选内核版本未安装");

  auto upd = update_instance(*backend_, v->id, UpdateInstanceInput{.kernel_version = std::string("3.0")});
  ASSERT_FALSE(upd);
  EXPECT_EQ(upd.error().code, "E1001");
  EXPECT_EQ(upd.error().detail, "kernel 3.0 is not installed");
  auto fixed = update_instance(*backend_, v->id, UpdateInstanceInput{.kernel_version = std::string("2.6.4")});
  ASSERT_TRUE(fixed) << fixed.error();

  ::setenv("QRB_STANDIN_RUN", "exit=0:4", 1);
  // This start gets past the checks and fails in the process itself, so the entry reads 启动失败 with
  // E2001, where the refusal by preflight above read 启动被拒.
  auto failed = start_instance(*backend_, v->id);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "E2001");
  EXPECT_EQ(event_texts().back(), "error fault old-kernel 启动失败：E2001 进程启动失败");
  // The checks pass even after the failed start, so the failure left nothing behind that would
  // block another attempt.
  auto pre = preflight_instance(*backend_, v->id);
  ASSERT_TRUE(pre);
  EXPECT_TRUE(pre->ok);
}

TEST_F(Ops, APortConflictNamesThePortAndTheInstanceHoldingIt) {
  const std::uint16_t port = free_port();
  auto make = [&](const std::string& name, std::uint16_t tcp, std::uint16_t udp) {
    CreateInstanceInput in;
    in.name = name;
    in.secret = "s";
    in.kind = config::InstanceKind::Relay;
    // The section is filled by position, so reordering its fields would swap the TCP and UDP ports
    // without a compile error where the types agree.
    in.listeners = config::ListenersSection{tcp, udp, 0, false};
    auto v = create_instance(*backend_, in);
    EXPECT_TRUE(v) << v.error();
    return v.value_or(InstanceView{});
  };
  // A join from this machine takes the inviter's ports.
  const auto inviter = make("inviter", port, port);
  // Only the UDP port collides, as TCP gets a fresh number. The expected texts can therefore tell
  // whether the right protocol is named.
  const auto joined = make("joined", free_port(), port);
  ASSERT_TRUE(start_instance(*backend_, inviter.id));
  auto refused = start_instance(*backend_, joined.id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "E2002");
  EXPECT_EQ(refused.error().message, "端口已被占用");
  const std::string p = std::to_string(port);
  EXPECT_EQ(refused.error().hint, "UDP 端口 " + p + " 已被实例「inviter」占用，在实例设置里更换监听端口");
  EXPECT_EQ(refused.error().detail, "preflight(`" + joined.id + "`) reported E2002: port " + p +
                                        " (UDP) is held by instance `inviter` (" + inviter.id + ")");

  // A port held by something else on the machine is named without a holder.
  ASSERT_TRUE(stop_instance(*backend_, inviter.id));
  const std::uint16_t busy = free_port();
  // Replaces the port probe, so the port counts as taken without a socket being bound. busy is
  // captured by copy because the function is stored in the backend and called later.
  backend_->lock()->runtime.port_is_free = [busy](std::uint16_t q) { return q != busy; };
  const auto other = make("other", busy, free_port());
  refused = start_instance(*backend_, other.id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "E2002");
  EXPECT_EQ(refused.error().hint,
            "TCP 端口 " + std::to_string(busy) + " 已被本机其他程序占用，在实例设置里更换监听端口");
  EXPECT_EQ(refused.error().detail, "preflight(`" + other.id + "`) reported E2002: port " +
                                        std::to_string(busy) + " (TCP) is not free");
}

TEST_F(Ops, ShareLinksCarryTheSecretOnlyOnRequest) {
  auto v = create("shared");
  auto plain = share_instance(*backend_, v.id, false);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->includes_secret);
  // Searching for the bare word also rules out an empty or null secret key in the link.
  EXPECT_EQ(decode_link(plain->link).find("secret"), std::string::npos);
  auto with = share_instance(*backend_, v.id, true);
  ASSERT_TRUE(with) << with.error();
  EXPECT_TRUE(with->includes_secret);
  EXPECT_NE(decode_link(with->link).find(R"("secret":"team-secret")"), std::string::npos);

  // An unreadable secret gives no link at all when it was asked for.
  fs::remove_all(home_ / "secrets");
  // With the secrets gone, a link without the secret still works because it does not need to read
  // one. Asking for the secret fails outright, so the caller is not handed a link that silently
  // lacks it.
  EXPECT_TRUE(share_instance(*backend_, v.id, false));
  auto broken = share_instance(*backend_, v.id, true);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "E3002");
  // The expected code is derived through the same mapping the operation uses, so this checks the
  // kind of error and not a particular code.
  EXPECT_EQ(share_instance(*backend_, "nope", false).error().code,
            instance::instance_error_to_api(
                instance::ManagerError::store(config::StoreError::instance_not_found("nope")))
                .code);
}

TEST_F(Ops, LastRunningSetSurvivesARestartOfTheBackend) {
  {
    auto s = backend_->lock();
    auto g = s->store.load_global();
    ASSERT_TRUE(g);
    // Must be on before the exit: with it off, the snapshot is dropped instead of kept, as
    // WithoutResumeTheSnapshotIsDroppedUnused shows.
    g->resume_on_launch = true;
    ASSERT_TRUE(s->store.save_global(*g));
  }
  auto running = create("keeps-running");
  auto idle = create("stays-idle");
  ASSERT_TRUE(start_instance(*backend_, running.id));

  bool flag = false;
  int code = -1;
  // The callbacks stand in for the real exit, so the test process lives on and can look at the
  // snapshot and the exit code.
  stop_all_and_exit(backend_.get(), {[&] { flag = true; }, [&](int c) { code = c; }});
  EXPECT_TRUE(flag);
  EXPECT_EQ(code, 0);
  std::ifstream in(last_running_path(home_));
  const auto snapshot = parse_last_running(std::string((std::istreambuf_iterator<char>(in)), {}));
  ASSERT_TRUE(snapshot);
  // Only the instance that was running is recorded, although it has been stopped by the time the
  // file is read.
  EXPECT_EQ(snapshot->ids, std::vector<std::string>{running.id});
  EXPECT_FALSE(backend_->lock()->manager->is_running(running.id));  // stopped before exiting

  // The old backend has to go first. Assigning the result of init directly would open the second
  // one while the first still holds the lock on the home.
  backend_.reset();
  backend_ = init();
  ASSERT_TRUE(backend_);
  // Opening uses up the file: its ids move to resume_queue, so the same snapshot is not read again
  // at a later launch.
  EXPECT_FALSE(fs::exists(last_running_path(home_)));
  // Opening the backend starts nothing: the snapshot waits in the queue for the resume.
  EXPECT_FALSE(backend_->lock()->manager->is_running(running.id));
  EXPECT_EQ(backend_->lock()->resume_queue, std::vector<std::string>{running.id});
  // Despite its name this is the stop flag: false lets the resume run, and the next test passes
  // true to hold it back.
  const std::atomic<bool> go_on{false};
  resume_queued(*backend_, go_on);
  {
    auto s = backend_->lock();
    EXPECT_TRUE(s->manager->is_running(running.id));
    EXPECT_FALSE(s->manager->is_running(idle.id));
    EXPECT_TRUE(s->resume_queue.empty());
  }
  EXPECT_EQ(event_texts().back(), "info lifecycle system 已恢复上次运行的 1 个实例");

  // A snapshot naming a deleted instance writes a warning with the id as the name.
  ASSERT_TRUE(write_last_running(home_, {"t", {"gone-id", running.id}}));
  backend_.reset();
  backend_ = init();
  resume_queued(*backend_, go_on);
  auto texts = event_texts();
  // Earlier runs left entries in the same stream, so the last three are addressed from the end.
  // They follow the order of the queue, with the missing id first, and the closing count of 1
  // covers only the instance that started.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[texts.size() - 3], "warn fault gone-id 恢复上次运行的实例失败：B1004 找不到该实例");
  EXPECT_EQ(texts[texts.size() - 2], "info lifecycle keeps-running 已启动 · 仅中转");
  EXPECT_EQ(texts.back(), "info lifecycle system 已恢复上次运行的 1 个实例");
}

// A quit while the last run is being resumed stops what was started and keeps all of it, started
// or not yet, in the next snapshot.
TEST_F(Ops, AQuitDuringTheResumeKeepsTheWholeLastRun) {
  {
    auto s = backend_->lock();
    auto g = s->store.load_global();
    ASSERT_TRUE(g);
    g->resume_on_launch = true;
    ASSERT_TRUE(s->store.save_global(*g));
  }
  std::vector<std::string> ids;
  for (const char* name : {"a", "b", "c"}) ids.push_back(create(name).id);
  // The quit is expected to write the ids in sorted order, while creation order is arbitrary, so
  // the list is sorted before it is stored and compared.
  std::sort(ids.begin(), ids.end());
  ASSERT_TRUE(write_last_running(home_, {"t", ids}));
  backend_.reset();
  std::shared_ptr<SharedBackend> shared = init();
  ASSERT_TRUE(shared);
  ASSERT_EQ(shared->lock()->resume_queue.size(), 3u);

  const std::atomic<bool> stopped{true};
  // The queue keeps all three ids, so a resume that is stopped early loses nothing and a later one
  // can still start them.
  resume_queued(*shared, stopped);  // told to stop before it began: starts nothing
  EXPECT_EQ(shared->lock()->resume_queue.size(), 3u);

  auto resume = start_resume(shared);
  ASSERT_TRUE(resume) << resume.error();
  // The outcome does not hang on the exact timing: whichever instances have started by then, the
  // snapshot must name all three and none may be left running.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // somewhere inside the first start
  // The third callback stops the background resume as part of the quit, so that it does not go on
  // starting instances while the others are being stopped.
  stop_all_and_exit(shared.get(), {[] {}, [](int) {}, [&] { (*resume)->stop(); }});
  std::ifstream in(last_running_path(home_));
  const auto snapshot = parse_last_running(std::string((std::istreambuf_iterator<char>(in)), {}));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->ids, ids);
  // Declared last, so the guard is released before the resume and the shared backend are
  // destroyed.
  auto s = shared->lock();
  for (const auto& id : ids) EXPECT_FALSE(s->manager->is_running(id)) << id;
}

TEST_F(Ops, WithoutResumeTheSnapshotIsDroppedUnused) {
  auto v = create("x");
  ASSERT_TRUE(start_instance(*backend_, v.id));
  ASSERT_TRUE(write_last_running(home_, {"t", {v.id}}));
  // The file goes even though the instance is running at this moment; the setting alone decides.
  ASSERT_TRUE(save_last_running(*backend_));  // resume_on_launch is off: the file goes
  EXPECT_FALSE(fs::exists(last_running_path(home_)));
  ASSERT_TRUE(stop_instance(*backend_, v.id));

  // Written again by hand, because the save above removed it. This time it is opening the backend
  // that has to drop the file.
  ASSERT_TRUE(write_last_running(home_, {"t", {v.id}}));
  backend_.reset();
  backend_ = init();
  EXPECT_FALSE(fs::exists(last_running_path(home_)));
  EXPECT_FALSE(backend_->lock()->manager->is_running(v.id));
}

}  // namespace
}  // namespace qrb::ipc
