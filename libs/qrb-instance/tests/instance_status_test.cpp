/*
 * Checks the status state machine and the detection of instances sharing an address, both as plain
 * values without a manager or processes.
 */
#include "qrb/instance/instance_status.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "qrb/instance/instance_manager.hpp"

namespace qrb::instance {
namespace {

using S = InstanceState;

TEST(InstanceStatus, GuardedTransitionsFollowTheTable) {
  // A state is missing from its own targets, so a transition to itself is refused too.
  const std::map<S, std::set<S>> allowed = {
      {S::Created, {S::Starting, S::Stopped, S::Faulted}},
      {S::Starting, {S::Running, S::Stopping, S::Faulted}},
      {S::Running, {S::Starting, S::Stopping, S::Faulted}},
      {S::Stopping, {S::Stopped, S::Faulted}},
      {S::Stopped, {S::Starting}},
      {S::Faulted, {S::Starting, S::Stopped}},
  };
  for (const auto& [from, targets] : allowed) {
    // Walks the six states by number, which relies on their values running from 0 to 5.
    for (int t = 0; t < 6; ++t) {
      auto to = static_cast<S>(t);
      InstanceStatus s = InstanceStatus::initial("a", "2.6.4", "T0");
      s.state = from;
      // All optional facts are set beforehand, so that the transition's clearing of each one
      // shows.
      s.fault = config::ErrorKind::CrashLoop;
      s.pid = 42;
      s.rpc_unreachable = true;
      InstanceStatus before = s;
      bool ok = s.transition(to, "T1");
      ASSERT_EQ(ok, targets.count(to) == 1) << t;
      if (!ok) {
        // A refused transition changes nothing, not even the time.
        EXPECT_EQ(s, before);
        continue;
      }
      EXPECT_EQ(s.state, to);
      EXPECT_EQ(s.since, "T1");
      EXPECT_EQ(s.fault.has_value(), to == S::Faulted);
      // The pid survives a fault and is dropped only on Stopped; the unreachable flag is cleared
      // on Running as well.
      EXPECT_EQ(s.pid.has_value(), to != S::Stopped);
      EXPECT_EQ(s.rpc_unreachable, to != S::Stopped && to != S::Running);
    }
  }
}

TEST(SubnetConflicts, OnlyByteEqualAddressesOfNonRelayInstances) {
  auto make = [](std::string id, config::InstanceKind kind, std::optional<std::string> ip) {
    config::InstanceConfig c;
    c.id = std::move(id);
    c.kind = kind;
    c.network.ipv4 = std::move(ip);
    return c;
  };
  using K = config::InstanceKind;
  std::vector<config::InstanceConfig> configs = {
      make("a", K::Tun, "10.0.0.1"),   make("b", K::Tun, "10.0.0.1/24"), make("c", K::Relay, "10.0.0.1"),
      make("d", K::Proxy, "10.0.0.1"), make("e", K::Tun, std::nullopt),  make("f", K::Tun, "10.0.0.1"),
  };
  using P = std::pair<std::string, std::string>;
  // b differs by its /24 suffix, c is a relay and e has no address. That leaves a, d and f, giving
  // three pairs in input order.
  EXPECT_EQ(subnet_conflicts(configs), (std::vector<P>{{"a", "d"}, {"a", "f"}, {"d", "f"}}));
}

}  // namespace
}  // namespace qrb::instance
