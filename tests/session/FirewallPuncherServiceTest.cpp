/*
 * Checks the punch datagram's bytes and the times at which punches are sent. The fixture pairs a
 * manual clock with a loopback server: runTo() moves the clock in small steps and drains the
 * server after each, so every stamp tells when a punch arrived. Tests drain by hand after start()
 * or setSocket(), before the clock moves, to stamp the immediate burst correctly.
 */
#include "session/FirewallPuncherService.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/net/UdpSocket.h"
#include "platform/runloop/RunLoop.h"
#include "tests/session/FakeMediaServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

using namespace zuvo;
using namespace zuvo::platform;
using zuvo::testing::FakeMediaServer;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

class FirewallPuncherServiceTest : public ::testing::Test {
protected:
  // The members are built before this body runs, so the scoped home is already in place when the
  // preferences are written.
  FirewallPuncherServiceTest() {
    Preferences::standard().setString("myCountryCode", "us");
    Preferences::standard().setString("myPhoneNumber", "5551234567");
  }

  // Port 0 lets the system choose the port, so sockets open at the same time have different source
  // ports and the server can tell them apart.
  std::shared_ptr<UdpSocket> clientSocket() {
    auto socket = UdpSocket::create();
    EXPECT_TRUE(socket->open(IpFamily::V4, "127.0.0.1", 0));
    EXPECT_TRUE(socket->connect("127.0.0.1", server.port()));
    return socket;
  }

  // Moves the clock to `t` seconds after the start in steps of kStep, stamping what arrives with
  // the time of its step (so stamps are exact to within one step).
  static constexpr double kStep = 0.02;
  void runTo(double t) {
    // The half-step margin absorbs rounding in the summed time. Without it, a sum just under 10.0
    // would take one step too many.
    while (now + kStep / 2 < t) {
      zuvo::testing::advanceAndRun(*clock, kStep);
      now += kStep;
      server.drain(now);
    }
  }

  std::vector<double> punchTimes() const {
    std::vector<double> out;
    for (auto& d : server.punches()) out.push_back(d.time);
    return out;
  }

  zuvo::testing::TempDir dir;
  // Needs the directory's path, so dir must be declared before it; destruction then runs in the
  // reverse order.
  ScopedHome home{dir.path()};
  ScopedManualClock clock;
  FakeMediaServer server;
  double now = 0;
};

TEST_F(FirewallPuncherServiceTest, PunchCarriesTheStoredIdentityAsItIs) {
  struct Case {
    std::optional<std::string> country;
    std::optional<std::string> number;
    std::string identity;
  };
  const Case cases[] = {
      {"us", "5551234567", "us#5551234567"},            // 17 bytes in all
      {"gb", "(020) 7946-0018", "gb#(020) 7946-0018"},  // not brought into canonical form
      {std::nullopt, std::nullopt, "#"},
      {"de", std::nullopt, "de#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity);
    auto& prefs = Preferences::standard();
    // An absent value has to be removed, since the constructor or the case before has left one
    // stored.
    c.country ? prefs.setString("myCountryCode", *c.country) : prefs.remove("myCountryCode");
    c.number ? prefs.setString("myPhoneNumber", *c.number) : prefs.remove("myPhoneNumber");
    // The count form is needed because a string made from a literal would end at its first zero
    // byte.
    auto expected = bytesOf(std::string(4, '\0') + c.identity);
    EXPECT_EQ(FirewallPuncherService::punchDatagram(), expected);
  }
  // A stored value of another type counts as absent.
  Preferences::standard().setInteger("myPhoneNumber", 5551234567);
  Preferences::standard().setString("myCountryCode", "us");
  EXPECT_EQ(FirewallPuncherService::punchDatagram(), bytesOf(std::string(4, '\0') + "us#"));
}

TEST_F(FirewallPuncherServiceTest, PunchesOnTheFixedScheduleAndFiveMoreAtEachNewSocket) {
  auto first = clientSocket();
  auto puncher = FirewallPuncherService::create();
  puncher->start(first);
  server.drain(0);
  // All five have been sent by start() itself, as the clock has not moved yet.
  ASSERT_EQ(server.punches().size(), 5u);
  for (auto& p : server.punches()) EXPECT_EQ(p.bytes, bytesOf(std::string(4, '\0') + "us#5551234567"));

  runTo(10.0);
  // A re-open at 10 s: five at once on the new socket; the timers go on and punch it from then on.
  auto second = clientSocket();
  puncher->setSocket(second);
  server.drain(10.0);
  runTo(45.0);
  puncher->stop();
  // Had stop() left the 20-second series running, punches at 60 and 80 s would show up here.
  runTo(90.0);

  // Five at 0 s, ten from 0.2 to 2.0 s, five at 10 s, then 20 and 40 s: 22 in all.
  std::vector<double> expected(5, 0.0);
  for (int i = 1; i <= 10; ++i) expected.push_back(0.2 * i);
  for (int i = 0; i < 5; ++i) expected.push_back(10.0);
  expected.push_back(20.0);
  expected.push_back(40.0);
  const auto times = punchTimes();
  ASSERT_EQ(times.size(), expected.size());
  // Allows one step of lateness, 0.02 s, plus a little for rounding.
  for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], kStep * 1.01) << "punch " << i;

  const auto punches = server.punches();
  const auto firstPort = first->localAddress().port();
  const auto secondPort = second->localAddress().port();
  // Punches 0 to 14 precede the re-open; from 15 on, the timers' punches at 20 and 40 s must leave
  // from the new port as well.
  for (size_t i = 0; i < punches.size(); ++i) EXPECT_EQ(punches[i].fromPort, i < 15 ? firstPort : secondPort) << i;
  EXPECT_EQ(puncher->punchesSent(), expected.size());
}

TEST_F(FirewallPuncherServiceTest, SessionOf45SecondsSends17PunchesAndStopEndsTheSeriesEarly) {
  auto puncher = FirewallPuncherService::create();
  puncher->start(clientSocket());
  runTo(45.0);
  EXPECT_EQ(server.punches().size(), 17u);  // 5 + 10 + 2
  puncher->stop();

  // Stopped in the middle of the fast series: nothing follows.
  auto early = FirewallPuncherService::create();
  early->start(clientSocket());
  server.drain(now);
  const size_t before = server.punches().size();
  // Started at 45 s, the series fires at 45.2, 45.4, 45.6, 45.8 and 46.0; stopping at 46.1 comes
  // before the sixth at 46.2.
  runTo(46.1);  // five firings of the fast series, at 0.2 s steps
  early->stop();
  runTo(100.0);
  EXPECT_EQ(server.punches().size(), before + 5);
  // With both punchers stopped, no timer may be left on the main run loop.
  EXPECT_FALSE(RunLoop::main().nextTimerTime().has_value());
}

}  // namespace
