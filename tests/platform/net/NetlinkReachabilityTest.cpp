#include "platform/net/NetlinkReachability.h"

#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

using namespace zuvo::platform;

// The real notifier on this machine: it starts, agrees with the interface list, reports nothing
// while the network stays as it is, and stops cleanly.
TEST(NetlinkReachabilityTest, StatusAgreesWithTheInterfaceListAndTheNotifierStartsAndStops) {
  NetlinkReachability reach;
  const auto list = NetlinkReachability::interfaceAddresses();
  EXPECT_EQ(reach.currentStatus(), reachabilityFromInterfaces(list));
  EXPECT_NE(reach.currentStatus(), ReachabilityStatus::ReachableViaWWAN) << "cellular is never reported";

  bool sawLoopback = false;
  for (const auto& a : list) sawLoopback = sawLoopback || a.loopback;
  EXPECT_TRUE(sawLoopback) << "the loopback interface is listed (and never counts)";

  RunLoop& loop = RunLoop::current();
  int notices = 0;
  const auto id = reach.addChangeListener(loop, [&](ReachabilityStatus) { ++notices; });
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 20; ++i) loop.runFor(0.001);
  reach.removeChangeListener(id);
  reach.removeChangeListener(id);
  EXPECT_EQ(notices, 0);
}
