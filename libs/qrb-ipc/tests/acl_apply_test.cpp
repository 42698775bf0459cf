// Applies of the access rules, with nft run for real inside a network namespace of the test's
// own: however two applies overlap, the firewall is left on the newer book.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "backend_fixture.hpp"
#include "qrb/ipc/acl_ops.hpp"
#include "qrb/testing/mount_namespaces.hpp"
#include "qrb/testing/network_namespace.hpp"

namespace qrb::ipc {
namespace {

class AclApply : public testing::BackendTest {
 protected:
  void SetUp() override {
    QRB_SKIP_WITHOUT_MOUNT_NAMESPACES();
    ns_ = std::make_unique<testkit::NetworkNamespace>("qrbapply");
    ASSERT_TRUE(ns_->added());
    runtime_.is_elevated = [] { return true; };
    // The first apply holds on inside nft until the second has finished its own (or a while
    // has passed, when the second cannot start before the first ends).
    system_.apply_firewall = [this](const std::vector<platform::FirewallRule>& rules)
        -> Result<std::uint64_t, process::ProcessError> {
      int call = 0;
      {
        std::unique_lock lock(mu_);
        call = ++calls_;
        changed_.notify_all();
        if (call == 1) changed_.wait_for(lock, std::chrono::milliseconds(300), [&] { return second_done_; });
      }
      testkit::NamespaceRunner runner(ns_->name());
      auto r = platform::apply_firewall_rules(rules, runner);
      {
        std::lock_guard lock(mu_);
        if (call == 2) second_done_ = true;
        changed_.notify_all();
      }
      if (!r) return fail(process::ProcessError::firewall(r.error()));
      return *r;
    };
    BackendTest::SetUp();
  }
  void TearDown() override {
    BackendTest::TearDown();
    ns_.reset();
  }

  std::string add_rule(const std::string& name, const std::string& cidr) {
    UpsertAclRuleInput in;
    in.name = name;
    in.local_port = 5000;
    in.remote_cidr = cidr;
    auto book = upsert_acl_rule(*backend_, std::nullopt, in);
    EXPECT_TRUE(book) << book.error();
    if (book)
      for (const auto& r : *book)
        if (r.name == name) return r.id;
    return {};
  }
  std::string listed() {
    testkit::NamespaceRunner runner(ns_->name());
    platform::ProgramSpec spec;
    spec.program = "nft";
    spec.args = {"list", "table", "inet", "quorbel_acl"};
    auto run = runner.run(spec);
    return run && run->exit_code == 0 ? run->out : std::string();
  }
  void wait_for_calls(int n) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_ >= n; });
  }

  std::unique_ptr<testkit::NetworkNamespace> ns_;
  std::mutex mu_;
  std::condition_variable changed_;
  int calls_ = 0;
  bool second_done_ = false;
};

TEST_F(AclApply, TwoAppliesInARowLeaveTheNewerBook) {
  const std::string older = add_rule("older", "10.126.126.0/24");
  std::thread first([&] { EXPECT_TRUE(apply_acl(*backend_)); });
  wait_for_calls(1);  // the first has read the book and is inside nft

  ASSERT_TRUE(remove_acl_rule(*backend_, older));
  const std::string newer = add_rule("newer", "192.168.7.0/24");
  std::thread second([&] { EXPECT_TRUE(apply_acl(*backend_)); });
  first.join();
  second.join();

  const std::string table = listed();
  EXPECT_NE(table.find("Quorbel ACL " + newer), std::string::npos) << table;
  EXPECT_EQ(table.find("Quorbel ACL " + older), std::string::npos) << table;
}

}  // namespace
}  // namespace qrb::ipc
