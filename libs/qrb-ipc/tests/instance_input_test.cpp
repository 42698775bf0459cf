// Typed values the kernel cannot use, refused by create and update with the field named and
// nothing written; a profile stored with one before keeps listing and takes other changes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "backend_fixture.hpp"
#include "qrb/config/config_store.hpp"
#include "qrb/ipc/instance_ops.hpp"

namespace qrb::ipc {
namespace {

namespace fs = std::filesystem;

class InstanceInput : public testing::BackendTest {
 protected:
  // A valid base: the update tests create an instance from it unchanged, so a refusal after one
  // spoil can only come from the spoiled field.
  CreateInstanceInput input() const {
    CreateInstanceInput in;
    in.name = "n7";
    in.secret = "team";
    in.kind = config::InstanceKind::Relay;
    return in;
  }
  // The error_code overload turns a missing folder into an end iterator, so a folder that was
  // never created counts as 0 entries instead of throwing.
  std::size_t entries(const fs::path& dir) const {
    std::error_code ec;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir, ec), fs::directory_iterator()));
  }
  std::string text_of(const fs::path& file) const {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// One bad value in two forms, applied to a create input and to an update patch. Both must be
// refused with the same detail text.
struct Spoil {
  const char* what;
  std::function<void(CreateInstanceInput&)> create;
  std::function<void(UpdateInstanceInput&)> update;
  std::string detail;
};

// Starts from default flags and changes one, so the other advanced values cannot cause the
// refusal.
config::AdvancedFlags flags_with(std::function<void(config::AdvancedFlags&)> set) {
  config::AdvancedFlags a;
  set(a);
  return a;
}

std::vector<Spoil> spoils() {
  // The first peer is valid and the bad one comes second. Peers are counted from zero, so the
  // expected text says peer #1, which also shows that checking goes on past the first entry.
  auto peer = [](std::string uri, std::string detail) {
    return Spoil{"peer",
                 [=](CreateInstanceInput& in) {
                   in.peers = {"tcp://10.0.0.1:11010", uri};
                 },
                 [=](UpdateInstanceInput& p) {
                   p.peers = std::vector<std::string>{"tcp://10.0.0.1:11010", uri};
                 },
                 detail};
  };
  const std::string p1 = "invalid field `peers[].uri`: peer #1 ";
  // The lambdas capture by copy because they are called after this helper has returned.
  auto flags = [](std::function<void(config::AdvancedFlags&)> set, std::string detail) {
    return Spoil{"flags", [=](CreateInstanceInput& in) { in.advanced = flags_with(set); },
                 [=](UpdateInstanceInput& p) { p.advanced = flags_with(set); }, detail};
  };
  // The port cases sit on either side of 1..=65535: 0 is below it and 70000 above. The device name
  // is 48 bytes against a limit of 15, and the prefix 99 is beyond 32.
  return {
      peer("tcp://1.2.3.4:70000", p1 + "needs a port 1..=65535, got `tcp://1.2.3.4:70000`"),
      peer("tcp://1.2.3.4:0", p1 + "needs a port 1..=65535, got `tcp://1.2.3.4:0`"),
      peer("tcp://999.1.1.1:11010",
           p1 + "host `999.1.1.1` is not a valid IPv4 address, got `tcp://999.1.1.1:11010`"),
      peer("http://example.com", p1 + "must use a scheme the kernel dials (tcp, udp, wg, quic, ws, wss, txt, "
                                      "srv), got `http://example.com`"),
      {"subnet", [](CreateInstanceInput& in) { in.proxy_networks = {"10.0.0.0/99"}; },
       [](UpdateInstanceInput& p) { p.proxy_networks = std::vector<std::string>{"10.0.0.0/99"}; },
       "invalid field `proxy_networks[].cidr`: entry #0 must be an IPv4 network like `10.0.0.0/24`, got "
       "`10.0.0.0/99`: prefix length must be 0..=32"},
      flags([](config::AdvancedFlags& a) { a.dev_name = "a tun device name of forty-eight characters long"; },
            "invalid field `advanced.dev_name`: must be at most 15 bytes, got 48"),
      flags([](config::AdvancedFlags& a) { a.local_private_key = "not base64 !!"; },
            "invalid field `advanced.local_private_key`: must be Base64 (A-Z a-z 0-9 + /, padded with =)"),
  };
}

TEST_F(InstanceInput, CreateRefusesWithTheFieldAndWritesNothing) {
  for (const auto& s : spoils()) {
    auto in = input();
    s.create(in);
    auto r = create_instance(*backend_, in);
    ASSERT_FALSE(r) << s.detail;
    EXPECT_EQ(r.error().code, "E3001");
    EXPECT_EQ(r.error().message, "配置字段不合法");
    EXPECT_EQ(r.error().hint, "打开实例配置修正高亮字段");
    EXPECT_EQ(r.error().detail, s.detail);
  }
  // Checked once after all refusals, so a folder or secret left behind by any one of them would be
  // counted.
  EXPECT_EQ(entries(home_ / "instances"), 0u);
  EXPECT_EQ(entries(config::ConfigStore(home_).secrets_dir()), 0u);
  auto list = list_instances(*backend_);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
}

TEST_F(InstanceInput, UpdateRefusesWithTheFieldAndLeavesTheProfile) {
  auto made = create_instance(*backend_, input());
  ASSERT_TRUE(made) << made.error();
  const fs::path file = config::ConfigStore(home_).instance_file(made->id);
  const std::string before = text_of(file);
  for (const auto& s : spoils()) {
    // The patch also carries a valid new name. If valid fields were saved before the bad one was
    // found, the comparison of the profile text after the loop would fail.
    UpdateInstanceInput patch{.name = std::string("renamed")};
    s.update(patch);
    auto r = update_instance(*backend_, made->id, patch);
    ASSERT_FALSE(r) << s.detail;
    EXPECT_EQ(r.error().code, "E3001");
    EXPECT_EQ(r.error().detail, s.detail);
  }
  EXPECT_EQ(text_of(file), before);
}

TEST_F(InstanceInput, AProfileStoredWithSuchValuesStillListsAndTakesOtherChanges) {
  auto made = create_instance(*backend_, input());
  ASSERT_TRUE(made) << made.error();
  // Saving through the store goes around the checks made by create_instance, which is how the
  // profile comes to hold values that create would refuse.
  config::ConfigStore store(home_);
  auto c = store.load_instance(made->id);
  ASSERT_TRUE(c) << c.error();
  c->peers = {{"tcp://999.1.1.1:11010"}, {"http://example.com"}};
  c->proxy_networks = {{"10.0.0.0/99"}};
  c->advanced.dev_name = "a tun device name of forty-eight characters long";
  c->advanced.local_private_key = "not base64 !!";
  ASSERT_TRUE(store.save_instance(*c));

  auto list = list_instances(*backend_);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  ASSERT_EQ(list->front().peers.size(), 2u);
  EXPECT_EQ(list->front().peers[0].uri, "tcp://999.1.1.1:11010");
  // A patch that leaves those values alone goes through; one that sends them again does not.
  auto renamed = update_instance(*backend_, made->id, UpdateInstanceInput{.name = std::string("renamed")});
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->name, "renamed");
  EXPECT_EQ(renamed->peers.size(), 2u);
  // The value sent is already in the profile, and it is still refused: being unchanged does not
  // exempt a value that the patch names.
  auto resent = update_instance(
      *backend_, made->id, UpdateInstanceInput{.peers = std::vector<std::string>{"tcp://999.1.1.1:11010"}});
  ASSERT_FALSE(resent);
  EXPECT_EQ(resent.error().code, "E3001");
}

}  // namespace
}  // namespace qrb::ipc
