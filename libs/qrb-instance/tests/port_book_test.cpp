#include "qrb/instance/port_book.hpp"

#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <thread>

#include "temp_dir.hpp"

namespace qrb::instance {
namespace {

namespace fs = std::filesystem;

// Every port free except those listed.
PortProbe free_except(std::set<std::uint16_t>* busy_rpc, std::set<std::uint16_t>* busy_listen = nullptr) {
  return PortProbe{[=](std::uint16_t p) { return !busy_rpc || !busy_rpc->count(p); },
                   [=](std::uint16_t p) { return !busy_listen || !busy_listen->count(p); }};
}

class PortBookTest : public testing::TempDir {
 protected:
  fs::path file() const { return root_ / ".quorbel" / "runtime" / "ports.json"; }
  PortAllocator load(PortProbe probe) {
    auto a = PortAllocator::load(file(), std::move(probe));
    EXPECT_TRUE(a) << a.error();
    return std::move(a).value();
  }
  std::set<std::uint16_t> busy_rpc_, busy_listen_;
};

TEST_F(PortBookTest, FirstAllocationWritesTheNineLineFile) {
  auto book = load(free_except(nullptr));
  EXPECT_TRUE(book.book().allocated.empty());
  auto pair = book.allocate_ports("0190c3a5-aaaa");
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair, (PortPair{15890, 11010}));
  EXPECT_EQ(slurp(file()),
            "{\n"
            "  \"reserved\": {},\n"
            "  \"allocated\": {\n"
            "    \"0190c3a5-aaaa\": {\n"
            "      \"rpc\": 15890,\n"
            "      \"listen\": 11010\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST_F(PortBookTest, OffsetsStepListenPortsBy10000UntilTheyPileUpAt65535) {
  auto book = load(free_except(nullptr));
  const PortPair expected[] = {{15890, 11010}, {15891, 21010}, {15892, 31010}, {15893, 41010},
                               {15894, 51010}, {15895, 61010}, {15896, 65535}};
  for (int i = 0; i < 7; ++i) {
    auto pair = book.allocate_ports("id-" + std::to_string(i));
    ASSERT_TRUE(pair) << i;
    EXPECT_EQ(*pair, expected[i]) << i;
  }
  std::string before = slurp(file());
  auto eighth = book.allocate_ports("id-7");
  ASSERT_FALSE(eighth);
  EXPECT_EQ(eighth.error().to_string(), "no free port available in the scanned range (E2002)");
  EXPECT_EQ(book.book().allocated.size(), 7u);
  EXPECT_EQ(slurp(file()), before);
}

TEST_F(PortBookTest, ReservedKeysKeepPortsOutOfBothRoles) {
  struct Case {
    std::string key;
    PortPair first;
  } cases[] = {
      {"15890:held by another tool", {15891, 21010}},  // the rpc candidate of offset 0
      {" 11010 ", {15891, 21010}},                     // the listen candidate of offset 0
      {"+15890", {15891, 21010}},
      {"letters only", {15890, 11010}},
      {"70000", {15890, 11010}},  // not a port
      {"15 890", {15890, 11010}},
  };
  for (const auto& c : cases) {
    fs::remove(file());
    spit(file(), "{\"reserved\": {\"" + c.key + "\": \"note\"}, \"allocated\": {}}");
    auto book = load(free_except(nullptr));
    auto pair = book.allocate_ports("a");
    ASSERT_TRUE(pair) << c.key;
    EXPECT_EQ(*pair, c.first) << c.key;
    EXPECT_EQ(book.book().reserved.count(c.key), 1u) << "reservations are kept";
  }
}

TEST_F(PortBookTest, ABookedPairIsReusedWhileItBindsAndReplacedWhenTaken) {
  auto book = load(free_except(&busy_rpc_, &busy_listen_));
  ASSERT_TRUE(book.allocate_ports("a"));
  ASSERT_TRUE(book.allocate_ports("b"));  // {15891, 21010}
  struct stat before {};
  ::stat(file().c_str(), &before);
  auto again = book.allocate_ports("b");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (PortPair{15891, 21010}));
  struct stat after {};
  ::stat(file().c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino) << "a reused pair writes nothing";

  busy_rpc_.insert(15891);  // another program took b's rpc port
  auto moved = book.allocate_ports("b");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, (PortPair{15892, 31010})) << "its own old ports count as taken";
  EXPECT_EQ(book.book().allocated.at("b"), *moved);
  auto reloaded = load(free_except(nullptr));
  EXPECT_EQ(reloaded.book().allocated.at("b"), *moved);
}

TEST_F(PortBookTest, ReleasingWritesOnlyWhenSomethingWasBooked) {
  auto book = load(free_except(nullptr));
  ASSERT_TRUE(book.release_ports("nobody"));
  EXPECT_FALSE(fs::exists(file()));
  ASSERT_TRUE(book.allocate_ports("a"));
  ASSERT_TRUE(book.release_ports("a"));
  EXPECT_EQ(slurp(file()), "{\n  \"reserved\": {},\n  \"allocated\": {}\n}");
}

TEST_F(PortBookTest, SavesReplaceTheFileInOneStep) {
  auto book = load(free_except(nullptr));
  ASSERT_TRUE(book.allocate_ports("a"));
  struct stat first {};
  ::stat(file().c_str(), &first);
  ASSERT_TRUE(book.allocate_ports("b"));
  struct stat second {};
  ::stat(file().c_str(), &second);
  // A new inode: the text went to a temporary file that was renamed over the book, so a
  // crash mid-write leaves the previous book intact.
  EXPECT_NE(first.st_ino, second.st_ino);
  for (const auto& e : fs::directory_iterator(file().parent_path()))
    EXPECT_EQ(e.path().filename(), file().filename()) << "left beside the book";
}

TEST_F(PortBookTest, DamagedFilesRefuseToLoad) {
  struct Case {
    std::string text;
    bool loads;
  } cases[] = {
      {"{\"allocated\": {}}", false},
      {"{\"reserved\": {}}", false},
      {"{\"reserved\": {}, \"allocated\": {\"a\": {\"rpc\": 70000, \"listen\": 1}}}", false},
      {"{\"reserved\": {}, \"allocated\": {\"a\": {\"rpc\": 1}}}", false},
      {"{\"reserved\": {}, \"reserved\": {}, \"allocated\": {}}", false},
      {"{\"reserved\": {\"1\": 5}, \"allocated\": {}}", false},
      {"{\"reserved\": {}, \"allocated\": {}", false},
      {"{\"reserved\": {}, \"allocated\": {}} x", false},
      {"{\"reserved\": {}, \"allocated\": {\"a\": [15890, 11010]}, \"extra\": 1}", true},
      {"[{}, {\"a\": {\"rpc\": 15890, \"listen\": 11010, \"note\": true}}]  \n", true},
  };
  for (const auto& c : cases) {
    spit(file(), c.text);
    auto book = PortAllocator::load(file(), free_except(nullptr));
    EXPECT_EQ(book.has_value(), c.loads) << c.text;
    if (!book) {
      EXPECT_EQ(book.error().kind(), InstanceError::Kind::Io);
      EXPECT_TRUE(book.error().to_string().starts_with("io error at " + file().string() + ": "))
          << book.error();
    } else {
      EXPECT_EQ(book->book().allocated.at("a"), (PortPair{15890, 11010}));
    }
  }
}

TEST_F(PortBookTest, BookedPortsSurviveARestartOfTheManager) {
  PortPair first{};
  {
    auto book = load(PortProbe::system());
    auto pair = book.allocate_ports("survivor");
    ASSERT_TRUE(pair) << pair.error();
    first = *pair;
  }
  auto book = load(PortProbe::system());
  auto pair = book.allocate_ports("survivor");
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair, first);
}

TEST(PortProbeTest, HeldPortsAreNotFree) {
  int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ::listen(tcp, 1);
  socklen_t len = sizeof sa;
  ::getsockname(tcp, reinterpret_cast<sockaddr*>(&sa), &len);
  auto port = ntohs(sa.sin_port);
  auto probe = PortProbe::system();
  EXPECT_FALSE(probe.rpc_free(port));
  EXPECT_FALSE(probe.listen_free(port));
  ::close(tcp);

  int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  len = sizeof any;
  ::getsockname(udp, reinterpret_cast<sockaddr*>(&any), &len);
  auto uport = ntohs(any.sin_port);
  EXPECT_FALSE(probe.listen_free(uport)) << "the listen test also binds UDP";
  ::close(udp);
}

// In a network namespace of its own (loopback up), so the ports the scan meets are ours alone.
template <class F>
void in_private_network(F f) {
  std::thread t([&] {
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo{};
    std::strcpy(lo.ifr_name, "lo");
    lo.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    ASSERT_EQ(::ioctl(fd, SIOCSIFFLAGS, &lo), 0);
    ::close(fd);
    f();
  });
  t.join();
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

// A listener on the port, as a kernel opens it (with address reuse); -1 when it cannot.
int listen_on(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  auto sa = loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0)
    return ::close(fd), -1;
  return fd;
}

// One connection to a listener on `port` that the listener's side closes first, then the
// listener goes: what is left on the port waits in TIME_WAIT, as after a kernel ended.
void leave_time_wait(std::uint16_t port) {
  int server = listen_on(port);
  ASSERT_GE(server, 0) << port;
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  auto sa = loopback(port);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  int accepted = ::accept(server, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ::close(accepted);
  char c;
  ASSERT_EQ(::read(client, &c, 1), 0);  // the server's end arrived
  ::close(client);
  ::close(server);
}

bool plain_bind(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  auto sa = loopback(port);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

TEST_F(PortBookTest, PortsLeftInTimeWaitAreBookedAndListenedPortsAreNot) {
  in_private_network([&] {
    const std::uint16_t rpc = PortAllocator::kRpcBase, listen = PortAllocator::kListenBase;
    leave_time_wait(rpc);
    leave_time_wait(listen);
    ASSERT_FALSE(plain_bind(rpc)) << "the fixture leaves the port in TIME_WAIT";
    auto book = load(PortProbe::system());
    auto pair = book.allocate_ports("after-restart");
    ASSERT_TRUE(pair) << pair.error();
    EXPECT_EQ(*pair, (PortPair{rpc, listen}));
    const int kernel = listen_on(rpc);
    EXPECT_GE(kernel, 0) << "the kernel's own listener binds it at once";

    // Something listens on the pair now: it is not handed out again.
    ASSERT_TRUE(book.release_ports("after-restart"));
    const int other = listen_on(listen);
    ASSERT_GE(other, 0);
    auto next = book.allocate_ports("next");
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->rpc, rpc + 1);
    EXPECT_NE(next->listen, listen);
    ::close(kernel);
    ::close(other);
  });
}

}  // namespace
}  // namespace qrb::instance
