/*
 * Builds instance views from hand-made configs, statuses and conflict pairs and checks what they
 * show. The first test walks the states for labels and health and then tries the secret flag; the
 * second checks which instances each view names as conflict partners. Both hold the backend's lock
 * while building.
 */
#include "qrb/ipc/instance_view.hpp"

#include <gtest/gtest.h>

#include "backend_fixture.hpp"

namespace qrb::ipc {
namespace {

using S = instance::InstanceState;

class View : public testing::BackendTest {
 protected:
  config::InstanceConfig profile(const std::string& id,
                                 config::InstanceKind kind = config::InstanceKind::Tun) {
    auto c = config::InstanceConfig::create(id);
    c.id = id;
    c.kind = kind;
    // Each profile gets the same network name and address, so two Tun profiles conflict unless a
    // test changes one.
    c.network.name = "n";
    c.network.ipv4 = "10.0.0.1";
    c.network.secret_ref = "dpapi:" + id;
    return c;
  }
};

TEST_F(View, LabelsHealthAndSecretFlag) {
  struct Case {
    S state;
    bool unreachable;
    const char* label;
    Health health;
    const char* health_label;
  };
  // The unreachable flag counts only for a running instance: Running with it set becomes Degraded,
  // while Stopped with it set stays Down.
  const Case cases[] = {
      {S::Running, false, "运行中", Health::Healthy, "健康"},
      {S::Running, true, "运行中", Health::Degraded, "控制面失联"},
      {S::Stopped, true, "已停止", Health::Down, "未运行"},
      {S::Faulted, false, "异常", Health::Down, "未运行"},
      {S::Starting, false, "启动中", Health::Down, "未运行"},
      {S::Stopping, false, "停止中", Health::Down, "未运行"},
      {S::Created, false, "已创建", Health::Down, "未运行"},
  };
  auto s = backend_->lock();
  auto c = profile("a");
  for (const auto& k : cases) {
    auto st = instance::InstanceStatus::initial("a", "2.6.4", "t");
    st.state = k.state;
    st.rpc_unreachable = k.unreachable;
    auto v = build_instance_view(*s, c, st, {});
    EXPECT_EQ(v.state_label, k.label);
    EXPECT_EQ(v.health, k.health);
    EXPECT_EQ(v.health_label, k.health_label);
    EXPECT_TRUE(v.has_secret);
    // Holds for the Running rows too, so this flag is not taken from the state in the status.
    EXPECT_FALSE(v.running);
    EXPECT_FALSE(v.last_event_at_ms);
    EXPECT_EQ(v.dir, (home_ / "instances" / "a").string());
  }
  // A reference of nothing but whitespace counts as no secret, so a bare empty() check would not
  // do.
  c.network.secret_ref = " \t ";
  EXPECT_FALSE(build_instance_view(*s, c, instance::InstanceStatus::initial("a", "", "t"), {}).has_secret);
}

TEST_F(View, ConflictPartnersOfEachInstance) {
  std::vector<config::InstanceConfig> all = {profile("A"), profile("B"),
                                             profile("R", config::InstanceKind::Relay), profile("C")};
  all[2].network.ipv4 = "10.0.0.1";
  auto d = profile("D");
  d.network.ipv4 = "10.0.0.1/24";
  all.push_back(d);
  const auto pairs = instance::subnet_conflicts(all);
  auto s = backend_->lock();
  auto partners = [&](const config::InstanceConfig& c) {
    return build_instance_view(*s, c, instance::InstanceStatus::initial(c.id, "", "t"), pairs)
        .subnet_conflicts_with;
  };
  using V = std::vector<std::string>;
  // Pairs count from both sides: A names B and B names A.
  EXPECT_EQ(partners(all[0]), (V{"B", "C"}));
  EXPECT_EQ(partners(all[1]), (V{"A", "C"}));
  EXPECT_EQ(partners(all[3]), (V{"A", "B"}));
  // The relay has the same address as A and differs in kind, which keeps it out of the pairs.
  EXPECT_TRUE(partners(all[2]).empty());
  EXPECT_TRUE(partners(d).empty());
}

}  // namespace
}  // namespace qrb::ipc
