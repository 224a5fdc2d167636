#include "platform/base/Clock.h"
#include "platform/net/FakeReachability.h"
#include "platform/net/Reachability.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace zuvo::platform;

namespace {

InterfaceAddress addr(const char* name, int family, const char* address, bool up = true, bool running = true,
                      bool loopback = false) {
  return InterfaceAddress{name, up, running, loopback, family, address};
}

}  // namespace

TEST(ReachabilityTest, StatusFromInterfacesTable) {
  struct Case {
    const char* what;
    std::vector<InterfaceAddress> list;
    ReachabilityStatus expected;
  };
  const auto lo4 = addr("lo", AF_INET, "127.0.0.1", true, true, true);
  const auto lo6 = addr("lo", AF_INET6, "::1", true, true, true);
  const Case cases[] = {
      {"nothing", {}, ReachabilityStatus::NotReachable},
      {"loopback only", {lo4, lo6}, ReachabilityStatus::NotReachable},
      {"ethernet with IPv4", {lo4, addr("eth0", AF_INET, "10.0.0.2")}, ReachabilityStatus::ReachableViaWiFi},
      {"global IPv6 only", {lo6, addr("wlan0", AF_INET6, "2001:db8::5")}, ReachabilityStatus::ReachableViaWiFi},
      {"interface down", {addr("eth0", AF_INET, "10.0.0.2", false, false)}, ReachabilityStatus::NotReachable},
      {"up without carrier", {addr("eth0", AF_INET, "10.0.0.2", true, false)}, ReachabilityStatus::NotReachable},
      {"IPv4 link-local only", {addr("eth0", AF_INET, "169.254.3.4")}, ReachabilityStatus::NotReachable},
      {"IPv6 link-local only", {addr("eth0", AF_INET6, "fe80::1")}, ReachabilityStatus::NotReachable},
      {"link-local beside a real one",
       {addr("eth0", AF_INET6, "fe80::1"), addr("eth0", AF_INET, "192.168.1.9")},
       ReachabilityStatus::ReachableViaWiFi},
  };
  for (const auto& c : cases) EXPECT_EQ(reachabilityFromInterfaces(c.list), c.expected) << c.what;
}

TEST(ReachabilityTest, AddressKeysSeeAChangeOfAddressButNotOfOrder) {
  const auto a = addr("eth0", AF_INET, "10.0.0.2");
  const auto b = addr("wlan0", AF_INET6, "2001:db8::5");
  const auto ll = addr("eth0", AF_INET6, "fe80::1");
  EXPECT_EQ(usableAddressKeys({a, b}), usableAddressKeys({b, ll, a}));
  EXPECT_NE(usableAddressKeys({a, b}), usableAddressKeys({addr("eth0", AF_INET, "10.0.0.3"), b}));
  EXPECT_NE(usableAddressKeys({a}), usableAddressKeys({}));
}

TEST(ReachabilityTest, StatusNames) {
  EXPECT_STREQ(reachabilityStatusName(0), "Not Reachable");
  EXPECT_STREQ(reachabilityStatusName(1), "Reachable via WiFi");
  EXPECT_STREQ(reachabilityStatusName(2), "Reachable via WWAN");
  EXPECT_STREQ(reachabilityStatusName(3), "Unknown");
  EXPECT_STREQ(reachabilityStatusName(-1), "Unknown");
}

TEST(FakeReachabilityTest, NoticesArriveOnTheListenersLoopInOrder) {
  FakeReachability fake(ReachabilityStatus::NotReachable);
  RunLoop& loop = RunLoop::current();
  std::vector<ReachabilityStatus> seen;
  const auto id = fake.addChangeListener(loop, [&](ReachabilityStatus s) {
    EXPECT_TRUE(loop.isCurrent());
    seen.push_back(s);
  });
  ASSERT_NE(id, 0u);
  fake.setStatus(ReachabilityStatus::ReachableViaWiFi);
  fake.setStatus(ReachabilityStatus::ReachableViaWWAN);
  fake.setStatus(ReachabilityStatus::NotReachable);
  EXPECT_TRUE(seen.empty()) << "notices wait for the loop's turn";
  EXPECT_EQ(fake.currentStatus(), ReachabilityStatus::NotReachable);
  loop.runUntilIdle();
  EXPECT_EQ(seen,
            (std::vector<ReachabilityStatus>{ReachabilityStatus::ReachableViaWiFi, ReachabilityStatus::ReachableViaWWAN,
                                             ReachabilityStatus::NotReachable}));

  fake.setStatus(ReachabilityStatus::ReachableViaWiFi, /*notify=*/false);
  loop.runUntilIdle();
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(fake.currentStatus(), ReachabilityStatus::ReachableViaWiFi);
}

TEST(FakeReachabilityTest, RemovedListenerGetsNoNoticeAlreadyPosted) {
  FakeReachability fake;
  RunLoop& loop = RunLoop::current();
  int calls = 0;
  const auto id = fake.addChangeListener(loop, [&](ReachabilityStatus) { ++calls; });
  fake.setStatus(ReachabilityStatus::ReachableViaWWAN);  // posted, not yet delivered
  fake.removeChangeListener(id);
  fake.removeChangeListener(id);  // twice is harmless
  loop.runUntilIdle();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(fake.listenerCount(), 0u);
}

TEST(FakeReachabilityTest, ListenerOnAnotherThreadsLoop) {
  FakeReachability fake;
  std::atomic<int> calls{0};
  std::atomic<bool> onOwnThread{true};
  std::atomic<bool> registered{false};
  std::atomic<bool> done{false};
  auto thread = Thread::start("reach-listener", [&] {
    RunLoop& loop = RunLoop::current();
    const auto id = fake.addChangeListener(loop, [&](ReachabilityStatus) {
      onOwnThread = onOwnThread && loop.isCurrent();
      ++calls;
    });
    registered = true;
    for (int i = 0; i < 2000 && calls < 2; ++i) loop.runFor(0.001);
    fake.removeChangeListener(id);
    done = true;
  });
  for (int i = 0; i < 2000 && !registered; ++i) currentClock().sleepFor(0.001);
  fake.setStatus(ReachabilityStatus::ReachableViaWWAN);
  fake.setStatus(ReachabilityStatus::NotReachable);
  thread->join();
  EXPECT_TRUE(done);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(onOwnThread);
}

TEST(FakeReachabilityTest, ScopedFakeReplacesTheSharedInstanceAndPutsItBack) {
  auto before = Reachability::sharedPtr();
  {
    ScopedFakeReachability fake(ReachabilityStatus::ReachableViaWWAN);
    EXPECT_EQ(&Reachability::shared(), fake.ptr().get());
    EXPECT_EQ(Reachability::shared().currentStatus(), ReachabilityStatus::ReachableViaWWAN);
    fake->setStatus(ReachabilityStatus::NotReachable);
    EXPECT_EQ(Reachability::shared().currentStatus(), ReachabilityStatus::NotReachable);
  }
  EXPECT_EQ(Reachability::sharedPtr(), before);
}
