// The metrics, topology, node and routes queries and the dashboard, with the stand-in kernel.
#include "qrb/ipc/monitor_queries.hpp"

#include <gtest/gtest.h>

#include "monitor_fixture.hpp"
#include "qrb/ipc/dashboard.hpp"
#include "qrb/ipc/status_diff.hpp"

namespace qrb::ipc {
namespace {

using testing::MonitorTest;
class Queries : public MonitorTest {};
using Strings = std::vector<std::string>;

// The detail carries the error's own text in every case, so an internal failure still shows its
// cause.
TEST(RpcErrorToApi, PortalSilenceIsE4001AndEveryOtherFailureInternal) {
  struct Case {
    rpc::RpcError error;
    const char* code;
  };
  const Case cases[] = {
      {rpc::RpcError::timeout(800), "E4001"},
      {rpc::RpcError::unreachable(), "E4001"},
      {rpc::RpcError::spawn("No such file"), "B1900"},
      {rpc::RpcError::exit(1, "boom"), "B1900"},
      {rpc::RpcError::decode("expected value", "<html>"), "B1900"},
  };
  for (const auto& c : cases) {
    auto api = rpc_error_to_api(c.error);
    EXPECT_EQ(api.code, c.code) << c.error.to_string();
    EXPECT_EQ(api.detail, c.error.to_string());
  }
  auto timeout = rpc_error_to_api(rpc::RpcError::timeout(800));
  EXPECT_EQ(timeout.message, "控制面无响应，正在重试");
  EXPECT_EQ(timeout.hint, "等待自动重连，或重启实例");
  EXPECT_EQ(timeout.detail, "easytier-cli timed out after 800ms");
}

TEST_F(Queries, MetricsNodeAndRoutesOfARunningAndAStoppedInstance) {
  const auto id = start("probe");
  ASSERT_FALSE(HasFailure());
  auto m = instance_metrics(*backend_, id);
  // The capacity is the history's default limit, and it is reported for a stopped instance as
  // well.
  EXPECT_EQ(m.capacity, 300u);
  // The query itself polls and stores this sample; the node and routes queries below add none, as
  // the count after the failed poll shows.
  ASSERT_EQ(m.samples.size(), 1u);
  EXPECT_EQ(m.traffic_source, TrafficSource::Stats);
  auto node = instance_node(*backend_, id);
  ASSERT_TRUE(node) << node.error();
  EXPECT_EQ(node->hostname, "standin-node");
  auto routes = instance_routes(*backend_, id);
  ASSERT_TRUE(routes) << routes.error();
  EXPECT_EQ(routes->size(), 2u);

  // From here each call to the control tool fails before a process is run, until the failure is
  // cleared.
  cli_->fail_with(rpc::RpcError::timeout(800));
  EXPECT_EQ(instance_node(*backend_, id).error().code, "E4001");
  EXPECT_EQ(instance_topology(*backend_, id).error().code, "E4001");
  EXPECT_EQ(instance_metrics(*backend_, id).samples.size(), 1u);  // a failed poll changes nothing
  cli_->fail_with(rpc::RpcError::exit(1, "boom"));
  EXPECT_EQ(instance_routes(*backend_, id).error().code, "B1900");
  cli_->fail_with(std::nullopt);

  // A second sample a little later gives a rate; the instance detail reads the same history.
  clock_.advance(1000);
  EXPECT_EQ(instance_metrics(*backend_, id).samples.size(), 2u);
  auto detail = instance_detail(*backend_, id);
  ASSERT_TRUE(detail) << detail.error();
  // One sample from the first query, one from the query after the clock moved, and a third that
  // the detail takes itself.
  EXPECT_EQ(detail->metrics.samples.size(), 3u);
  EXPECT_TRUE(detail->metrics.avg_latency_ms);

  // Stopping drops the history; the view of a stopped instance is empty, never an error.
  ASSERT_TRUE(stop_instance(*backend_, id));
  auto idle = instance_metrics(*backend_, id);
  EXPECT_TRUE(idle.samples.empty());
  EXPECT_EQ(idle.capacity, 300u);
  EXPECT_EQ(idle.traffic_source, TrafficSource::None);
  // Node data has no empty form, so a stopped instance is an error here, while the metrics query
  // answers even an unknown id with an empty view.
  EXPECT_EQ(instance_node(*backend_, id).error().code, "B1002");
  EXPECT_TRUE(instance_metrics(*backend_, "nope").samples.empty());
}

TEST_F(Queries, DashboardSamplesOnlyWhatIsStaleAndCountsEachRowOnce) {
  const auto running = start("running");
  ASSERT_FALSE(HasFailure());
  const auto idle = create("idle");
  // "ghost" names an instance that does not exist, so this entry is the one orphan expected below;
  // the next entry names no instance and must not count as one.
  record_event(home_, "info", "lifecycle", std::string_view("ghost"), "ghost", "gone");
  record_event(home_, "info", "system", std::nullopt, "system", "no instance");

  // Returns the counts in the order sampled, cached, failed, skipped. Their sum must equal the
  // number of rows, so a row that is counted twice or missed fails here in every round.
  auto sampling = [&](bool fast) {
    auto d = dashboard_summary(*backend_, fast);
    EXPECT_TRUE(d) << d.error();
    const auto& s = d->sampling;
    EXPECT_EQ(s.sampled + s.cached + s.failed + s.skipped, d->instances.size());
    return std::vector<std::uint64_t>{s.sampled, s.cached, s.failed, s.skipped};
  };
  using C = std::vector<std::uint64_t>;
  EXPECT_EQ(sampling(false), (C{0, 0, 0, 2}));  // cooling down after its start; the other is stopped
  // Moves past the cool-down that follows the start, which had kept the instance from being
  // polled.
  clock_.advance(3000);
  // The running row counts as cached even though nothing has been sampled yet.
  EXPECT_EQ(sampling(true), (C{0, 1, 0, 1}));   // fast: never polled
  EXPECT_EQ(sampling(false), (C{1, 0, 0, 1}));  // stale: polled
  // The clock also runs in real time, so the fresh side of the 2500 ms line keeps a margin
  // for a slow (sanitized or loaded) run.
  clock_.advance(2300);
  EXPECT_EQ(sampling(false), (C{0, 1, 0, 1}));  // not yet 2500 ms old: still fresh
  // 2300 + 201 makes the sample at least 2501 ms old, just past the line.
  clock_.advance(201);
  EXPECT_EQ(sampling(false), (C{1, 0, 0, 1}));
  clock_.advance(3000);
  cli_->fail_with(rpc::RpcError::unreachable());
  EXPECT_EQ(sampling(false), (C{0, 0, 1, 1}));
  cli_->fail_with(std::nullopt);

  // A fast read right after the failed poll: the row still shows the data of the last good sample.
  auto d = dashboard_summary(*backend_, true);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->instances.size(), 2u);
  // The order of the rows is not assumed; each is found by its id.
  const bool first = d->instances[0].id == running;
  const auto& row = d->instances[first ? 0 : 1];
  const auto& other = d->instances[first ? 1 : 0];
  EXPECT_EQ(row.id, running);
  EXPECT_EQ(row.state_label, "运行中");
  EXPECT_EQ(row.online, 2u);
  EXPECT_EQ(row.p2p, 1u);
  EXPECT_EQ(row.relay, 1u);
  EXPECT_TRUE(row.has_data);
  EXPECT_EQ(row.traffic_source, TrafficSource::Stats);
  // The two online peers, one direct and one relayed, average to 26.315 ms. The total below is the
  // same, since this is the only row with a latency.
  EXPECT_DOUBLE_EQ(*row.avg_latency_ms, (12.53 + 40.10) / 2);
  EXPECT_EQ(other.id, idle);
  EXPECT_EQ(other.health_label, "未运行");
  EXPECT_EQ(d->totals.instances, 2u);
  EXPECT_EQ(d->totals.running, 1u);
  EXPECT_EQ(d->totals.idle, 1u);
  EXPECT_EQ(d->totals.online, 2u);
  EXPECT_DOUBLE_EQ(*d->totals.avg_latency_ms, (12.53 + 40.10) / 2);
  EXPECT_EQ(d->totals.estimated, 0u);
  EXPECT_EQ(d->orphan_events, 1u);
  // The newest entry comes first: this one was recorded last.
  EXPECT_EQ(d->recent.front().text, "no instance");
  EXPECT_TRUE(d->sampling.fast);
}

TEST(DashboardTotals, LatencyWeightedByOnlinePeers) {
  auto row = [](double avg, std::uint64_t online) {
    DashboardRow r;
    r.avg_latency_ms = avg;
    r.online = online;
    return r;
  };
  // (10 × 3 + 40 × 1) / 4 = 17.5.
  EXPECT_EQ(totals_avg_latency({row(10, 3), row(40, 1)}), 17.5);
  // With no peer online anywhere the weights add up to 0, so the plain mean is taken instead of
  // dividing by zero.
  EXPECT_EQ(totals_avg_latency({row(10, 0), row(40, 0)}), 25.0);
  // A row without online peers weighs nothing as soon as another row has some.
  EXPECT_EQ(totals_avg_latency({row(10, 2), row(40, 0)}), 10.0);
  EXPECT_EQ(totals_avg_latency({DashboardRow{}}), std::nullopt);
}

TEST_F(Queries, StatusChangesWriteLifecycleEntriesAndQueueOneRow) {
  const auto id = start("watched");
  ASSERT_FALSE(HasFailure());
  std::vector<BackendEvent> events;
  // The lock is a temporary that lasts until the end of this statement, so the whole comparison
  // runs under it and the next lock() can take it again.
  diff_instance_status(*backend_->lock(), id, events);
  EXPECT_TRUE(events.empty());  // the start stored this very status

  {
    auto s = backend_->lock();
    // Forgetting the stored status makes the next comparison a first sighting. The scope ends
    // before that comparison, which takes the lock itself.
    s->last_statuses.erase(id);
  }
  const auto before = event_texts().size();
  diff_instance_status(*backend_->lock(), id, events);
  ASSERT_EQ(events.size(), 1u);  // a first sighting: a row, no entry
  EXPECT_EQ(event_texts().size(), before);

  {
    auto s = backend_->lock();
    s->last_statuses.at(id).pid = 1;  // only the pid differs: a row, no entry
  }
  diff_instance_status(*backend_->lock(), id, events);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(event_texts().size(), before);

  {
    auto s = backend_->lock();
    // The stored state now differs from the computed one, and the RPC flag is newly raised. One
    // comparison reports both: two log entries, the state change before the fault, but a single
    // queued row.
    s->last_statuses.at(id).state = InstanceState::Faulted;
    s->manager->statuses().at(id).rpc_unreachable = true;
  }
  diff_instance_status(*backend_->lock(), id, events);
  EXPECT_EQ(events.size(), 3u);
  const auto texts = event_texts();
  EXPECT_EQ(Strings(texts.end() - 2, texts.end()),
            (Strings{"info lifecycle watched 异常 → 运行中", "warn fault watched 控制面失联，RPC 无响应"}));
}

}  // namespace
}  // namespace qrb::ipc
