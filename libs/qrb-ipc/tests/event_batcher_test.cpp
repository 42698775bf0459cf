// Coalescing per kind and instance, the topology merge, the release window, the events' wire
// form and their delivery to a sink.
#include "qrb/ipc/event_batcher.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "qrb/ipc/backend_event.hpp"

namespace qrb::ipc {
namespace {

rpc::TopologyPeer peer(std::string key, std::optional<std::string> host = std::nullopt) {
  rpc::TopologyPeer p;
  p.key = std::move(key);
  p.hostname = std::move(host);
  return p;
}

// online is set by hand and not derived from the peers, so a test can tell which of two diffs a
// merged count came from.
rpc::TopologyDiff diff(std::vector<std::string> up, std::vector<std::string> removed,
                       std::uint64_t online = 0) {
  rpc::TopologyDiff d;
  for (auto& k : up) d.upserts.push_back(peer(k));
  d.removed = std::move(removed);
  d.online = online;
  return d;
}

// Keeps the order of the upserts, so comparing the result also checks each peer's position.
std::vector<std::string> keys(const rpc::TopologyDiff& d) {
  std::vector<std::string> out;
  for (const auto& p : d.upserts) out.push_back(p.key);
  return out;
}

// at_ms serves as a marker: after coalescing it shows which of several ticks survived.
MetricsTick tick(std::string id, std::uint64_t at) {
  MetricsTick t;
  t.id = std::move(id);
  t.tick.at_ms = at;
  return t;
}

TEST(MergeTopologyDiff, TheNewerChangeWinsPerPeer) {
  struct Case {
    const char* name;
    rpc::TopologyDiff pending, newer;
    std::vector<std::string> upserts, removed;
  };
  // In the last row a stays in its slot and the unknown c is appended, giving a, b, c. In the
  // third, b is removed by both sides but listed once.
  const Case cases[] = {
      // An upsert then a removal of the same peer: it is gone, not kept on screen.
      {"upsert then remove", diff({"a"}, {}), diff({}, {"a"}, 3), {}, {"a"}},
      {"remove then upsert", diff({}, {"a"}), diff({"a"}, {}), {"a"}, {}},
      {"removed key once", diff({}, {"b"}), diff({"c"}, {"b"}), {"c"}, {"b"}},
      {"upsert replaces in place", diff({"a", "b"}, {}), diff({"a", "c"}, {}), {"a", "b", "c"}, {}},
  };
  for (const auto& c : cases) {
    // A copy, because the merge changes its first argument and the table is const.
    auto pending = c.pending;
    merge_topology_diff(pending, c.newer);
    EXPECT_EQ(keys(pending), c.upserts) << c.name;
    EXPECT_EQ(pending.removed, c.removed) << c.name;
    // The online count is taken from the newer diff, not added up: 0 and then 3 gives 3.
    EXPECT_EQ(pending.online, c.newer.online) << c.name;
  }
  // The table compares keys only and could not tell old peer data from new, so the host name is
  // checked here.
  auto pending = diff({"a"}, {});
  rpc::TopologyDiff newer;
  newer.upserts.push_back(peer("a", "renamed"));
  merge_topology_diff(pending, newer);
  ASSERT_EQ(pending.upserts.size(), 1u);
  EXPECT_EQ(pending.upserts[0].hostname, "renamed");
}

// Seven pushes become four events. A's second fault takes the slot of the first, ahead of the
// metrics pushed before it, and A's tick 3 replaces tick 1, while B's metrics stay apart because
// the instance differs.
TEST(EventBatcher, CoalescesPerKindAndInstanceKeepingTheFirstPosition) {
  EventBatcher b(200);
  b.push(fault_event("A", config::ApiError::make("E4001", "first", "h")), 0);
  b.push(metrics_event(tick("A", 1)), 10);
  b.push(metrics_event(tick("B", 2)), 20);
  b.push(fault_event("A", config::ApiError::make("B1900", "second", "h")), 30);
  b.push(metrics_event(tick("A", 3)), 40);
  b.push(topology_event("A", diff({"x"}, {})), 50);
  // Topology changes are merged, not replaced: x was added and is now removed, so no upsert is
  // left when the batch goes out.
  b.push(topology_event("A", diff({}, {"x"})), 60);
  auto out = b.flush_due(200);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].kind(), "fault");
  EXPECT_EQ(std::get<FaultEvent>(out[0].body).error.code, "B1900");
  EXPECT_EQ(out[1].kind(), "metrics");
  EXPECT_EQ(std::get<MetricsEvent>(out[1].body).sample.tick.at_ms, 3u);
  EXPECT_EQ(out[2].instance_id(), "B");
  EXPECT_EQ(out[3].kind(), "topology");
  EXPECT_TRUE(std::get<TopologyEvent>(out[3].body).diff.upserts.empty());
  EXPECT_TRUE(b.empty());
}

TEST(EventBatcher, ReleasesOnceTheWindowHasPassedSinceTheFirstEvent) {
  EventBatcher b(200);
  // With nothing pushed there is no window, so even a late time releases nothing.
  EXPECT_TRUE(b.flush_due(1000).empty());
  b.push(metrics_event(tick("A", 1)), 1000);
  b.push(metrics_event(tick("B", 1)), 1150);
  // The window runs from the first push at 1000: 190 ms is too short, and 200 ms releases both
  // events although B is only 50 ms old. Later pushes do not extend it, so steady traffic cannot
  // hold a batch back.
  EXPECT_TRUE(b.flush_due(1190).empty());
  EXPECT_EQ(b.flush_due(1200).size(), 2u);
  EXPECT_TRUE(b.flush_due(1400).empty());  // a new batch opens only with a new push
  EventBatcher tiny(0);                    // raised to 1 ms
  EXPECT_EQ(tiny.window_ms(), 1);
  tiny.push(metrics_event(tick("A", 1)), 5);
  // At time 5 no time has passed, which is less than the 1 ms window; at 6 it is reached.
  EXPECT_TRUE(tiny.flush_due(5).empty());
  EXPECT_EQ(tiny.flush_due(6).size(), 1u);
}

TEST(BackendEventJson, KindFirstThenTheVariantsMembers) {
  // Whole strings are compared, so the order of the members is part of what is checked, which a
  // comparison of parsed JSON would miss.
  EXPECT_EQ(to_json(fault_event("i1", config::ApiError::make("E4001", "m", "h"))),
            R"({"kind":"fault","id":"i1","error":{"code":"E4001","message":"m","hint":"h"}})");
  auto d = diff({}, {"k"}, 2);
  EXPECT_EQ(
      to_json(topology_event("i1", d)),
      R"({"kind":"topology","id":"i1","diff":{"upserts":[],"removed":["k"],"online":2,"p2p":0,"relay":0,"unknown":0}})");
  auto t = tick("i1", 5);
  t.rate = {7, 8};
  t.avg_latency_ms = 1.5;
  EXPECT_EQ(to_json(metrics_event(t)),
            R"({"kind":"metrics","sample":{"id":"i1","tick":{"at_ms":5,"tx_bytes":0,"rx_bytes":0},)"
            R"("rate":{"tx_bps":7,"rx_bps":8},"avg_latency_ms":1.5,"traffic_source":"none"}})");
  EXPECT_TRUE(to_json(instance_event(InstanceView{.id = "i1"}))
                  .starts_with(R"({"kind":"instance","view":{"id":"i1",)"));
  EXPECT_EQ(to_json(KernelProgress{kernel::DownloadStage::Downloading, 50, 100, 50.0}),
            R"({"stage":"下载中…","downloaded":50,"total":100,"percent":50.0})");
  // JSON has no NaN, so an unknown percentage is written as null; a whole number such as 50.0
  // above keeps its decimal.
  EXPECT_EQ(to_json(KernelProgress{kernel::DownloadStage::Extracting, 0, 0,
                                   std::numeric_limits<double>::quiet_NaN()}),
            R"({"stage":"解压中…","downloaded":0,"total":0,"percent":null})");
}

// Fails in both ways a sink can: the second call returns false and the third throws. Calls are
// counted before that, so calls includes the failed ones and seen does not.
struct RecordingSink : EventSink {
  std::vector<std::string> seen;
  std::size_t notified = 0;
  int calls = 0;
  bool emit(std::string_view name, const std::string& payload) override {
    ++calls;
    if (calls == 2) return false;
    if (calls == 3) throw std::runtime_error("window gone");
    seen.push_back(std::string(name) + " " + payload);
    return true;
  }
  void notify_faults(const std::vector<BackendEvent>& batch) override { notified = batch.size(); }
};

TEST(ForwardEvents, NotifiesOnceThenEmitsEveryEventPastFailures) {
  RecordingSink sink;
  std::vector<BackendEvent> batch;
  for (const char* id : {"a", "b", "c", "d"}) batch.push_back(metrics_event(tick(id, 1)));
  // b is refused and c throws, yet d still arrives. The notification gets the whole batch of four,
  // including the two whose delivery fails.
  forward_events(sink, batch);
  EXPECT_EQ(sink.notified, 4u);
  EXPECT_EQ(sink.calls, 4);
  ASSERT_EQ(sink.seen.size(), 2u);  // the second failed, the third threw
  EXPECT_TRUE(sink.seen[0].starts_with("quorbel://event {\"kind\":\"metrics\",\"sample\":{\"id\":\"a\""));
  EXPECT_TRUE(sink.seen[1].starts_with("quorbel://event {\"kind\":\"metrics\",\"sample\":{\"id\":\"d\""));

  // A fresh sink starts its call count at zero, so this single call meets neither failure. It has
  // to outlive the emitter, which delivers into it.
  RecordingSink progress_sink;
  auto emit = kernel_progress_emitter(progress_sink);
  emit(KernelProgress{kernel::DownloadStage::Downloading, 0, 10, 0});
  EXPECT_EQ(progress_sink.seen,
            std::vector<std::string>{
                R"(quorbel://kernel-progress {"stage":"下载中…","downloaded":0,"total":10,"percent":0.0})"});
}

}  // namespace
}  // namespace qrb::ipc
