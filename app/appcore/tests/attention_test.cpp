/*
 * Feeds batches of backend events to notify_faults and looks at the notifications that come out.
 * Harness keeps one throttle and one clock across calls of run, so a later batch meets the records
 * of an earlier one, and it collects each text instead of showing it. The last test drives the
 * throttle directly, with times in milliseconds.
 */
#include "qrb/appcore/attention.hpp"

#include <gtest/gtest.h>

#include "qrb/testing/clocks.hpp"

namespace qrb::appcore {
namespace {

using config::ErrorKind;

ipc::BackendEvent instance_with_fault(const std::string& id, const std::string& name,
                                      std::optional<ErrorKind> k) {
  ipc::InstanceView v;
  v.id = id;
  v.name = name;
  v.status.fault = k;
  return ipc::instance_event(v);
}

ipc::BackendEvent fault(const std::string& id, const std::string& code) {
  return ipc::fault_event(id, config::ApiError::make(code, "m", "h"));
}

struct Harness {
  testkit::ManualClock clock{1'000'000};
  NotifyThrottle throttle;
  bool in_front = false;
  std::vector<NotificationText> shown;
  void run(const std::vector<ipc::BackendEvent>& batch) {
    AttentionDeps deps{[this] { return in_front; },
                       [this](const NotificationText& t) -> std::optional<std::string> {
                         shown.push_back(t);
                         return std::nullopt;
                       },
                       &clock};
    notify_faults(throttle, batch, deps);
  }
};

TEST(Attention, CrashLoopNotifiesOncePer300Seconds) {
  Harness h;
  // The blanks around the name are trimmed before it goes into the title.
  h.run({instance_with_fault("i1", "  office  ", ErrorKind::CrashLoop)});
  ASSERT_EQ(h.shown.size(), 1u);
  EXPECT_EQ(h.shown[0].title, "「office」需要处理");
  EXPECT_EQ(h.shown[0].body,
            "连续崩溃，已停止自动重启。查看日志定位崩溃原因后手动重启。点开 Quorbel 可查看详情。");
  // At 299,999 ms both events are held back, as a CrashLoop fault and the code E2003 share one
  // key; one more millisecond completes the 300,000.
  h.clock.advance(299'999);
  h.run({instance_with_fault("i1", "office", ErrorKind::CrashLoop), fault("i1", "E2003")});
  EXPECT_EQ(h.shown.size(), 1u);
  h.clock.advance(1);
  h.run({fault("i1", "E2003")});
  EXPECT_EQ(h.shown.size(), 2u);
  // A fault event brings the instance's id but no name, so the title is the general one.
  EXPECT_EQ(h.shown[1].title, "Quorbel 有实例需要处理");
}

TEST(Attention, KeysByInstanceAndCodeAndOnlyCatalogueCodes) {
  Harness h;
  // Four of the seven pass: i1 with PortConflict, i1 with E2003, i2 with E4001 and i3 with
  // LaunchFailed. B1900 and E20031 are not catalogue codes, and i4 has no fault.
  h.run({instance_with_fault("i1", "a", ErrorKind::PortConflict), fault("i1", "E2003"), fault("i1", "B1900"),
         fault("i1", "E20031"), fault("i2", "E4001"),
         instance_with_fault("i3", "   ", ErrorKind::LaunchFailed),
         instance_with_fault("i4", "no fault", std::nullopt)});
  ASSERT_EQ(h.shown.size(), 4u);
  EXPECT_EQ(h.shown[2].body, "控制面无响应，正在重试。等待自动重连，或重启实例。点开 Quorbel 可查看详情。");
  EXPECT_EQ(h.shown[3].title, "Quorbel 有实例需要处理");
  // An instance event and a fault event of one problem in one batch: one notification.
  Harness same;
  same.run({instance_with_fault("i9", "x", ErrorKind::CrashLoop), fault("i9", "E2003")});
  EXPECT_EQ(same.shown.size(), 1u);
}

TEST(Attention, NothingAndNoRecordWhileTheWindowIsInFront) {
  Harness h;
  h.in_front = true;
  h.run({fault("i1", "E2003")});
  EXPECT_TRUE(h.shown.empty());
  // Were a record kept here, the same fault would be held back below, as the clock does not move.
  EXPECT_EQ(h.throttle.size(), 0u);
  h.in_front = false;
  h.run({fault("i1", "E2003")});
  EXPECT_EQ(h.shown.size(), 1u);
}

TEST(Attention, OldKeysAreForgottenAtTheNextNotification) {
  NotifyThrottle t;
  EXPECT_TRUE(t.admit("a:E1001", 0));
  EXPECT_TRUE(t.admit("b:E1001", 100'000));
  EXPECT_TRUE(t.admit("c:E1001", 300'000));  // "a" is 300 s old now
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(kind_of_code("E5003"), ErrorKind::TunNameInUse);
  EXPECT_EQ(kind_of_code("E1001"), ErrorKind::KernelMissing);
  EXPECT_FALSE(kind_of_code("E9999"));
  EXPECT_FALSE(kind_of_code("e1001"));
}

}  // namespace
}  // namespace qrb::appcore
