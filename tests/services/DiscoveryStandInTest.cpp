// The discovery stand-in through real HTTP GETs.

#include "services/DiscoveryStandIn.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

#include "platform/base/Clock.h"

using namespace zuvo;
using namespace zuvo::services;

namespace {

// The clientVersion parameter is required: the same path without it is answered with 400.
constexpr const char* kQuery = "/zuvo/v1.0?clientVersion=iphone1.0";

class DiscoveryTest : public ::testing::Test {
protected:
  void SetUp() override { start(); }
  void start() {
    // Port 0 lets the system pick a free port, which is why requests go to port() and not to a
    // constant. The 47101 is only reported back in the answer's port line; nothing here connects
    // to it.
    server_ = std::make_unique<DiscoveryStandIn>(
        DiscoveryStandInOptions{"127.0.0.1", 0, "127.0.0.1", [] { return std::uint16_t{47101}; }});
    std::string error;
    // A fatal failure here only leaves start(), but since SetUp() called it, gtest then skips the
    // test body, so no test runs against a server that did not start.
    ASSERT_TRUE(server_->start(error)) << error;
  }
  // Each call makes a new client, so no connection is kept from one request to the next; the test
  // that closes the port needs a fresh connect each time.
  httplib::Result get(const std::string& path = kQuery) {
    httplib::Client client("127.0.0.1", server_->port());
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    return client.Get(path.c_str());
  }

  std::unique_ptr<DiscoveryStandIn> server_;
};

TEST_F(DiscoveryTest, AnswersWithTheControlStandIn) {
  auto r = get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "success=true\nreason=\nhost=127.0.0.1\nport=47101\n");
  EXPECT_EQ(server_->lastClientVersion(), "iphone1.0");
  // Checked before the two bad requests below, so the count covers just the one good request.
  EXPECT_EQ(server_->requestCount(), 1u);

  auto noVersion = get("/zuvo/v1.0");
  ASSERT_TRUE(noVersion);
  EXPECT_EQ(noVersion->status, 400);
  auto otherPath = get("/zuvo/v2.0?clientVersion=iphone1.0");
  ASSERT_TRUE(otherPath);
  EXPECT_EQ(otherPath->status, 404);
}

TEST_F(DiscoveryTest, KnobsChangeTheAnswer) {
  struct Case {
    const char* what;
    std::function<void()> apply;
    int status;
    std::string body;
  };
  // The rows run in order against one server, so each knob must also replace the one before it:
  // the second row passes only if setNormal() ends the refusal set by the first.
  const Case cases[] = {
      {"refusal", [&] { server_->setRefuse("Service paused"); }, 200,
       "success=false\nreason=Service paused\nhost=127.0.0.1\nport=47101\n"},
      {"reason on success", [&] { server_->setNormal("Welcome"); }, 200,
       "success=true\nreason=Welcome\nhost=127.0.0.1\nport=47101\n"},
      {"error status", [&] { server_->setErrorStatus(500); }, 500, "internal error\n"},
      {"empty body", [&] { server_->setEmptyBody(); }, 200, ""},
      {"custom body", [&] { server_->setBody("success=yes\nhost=a=b\n"); }, 200, "success=yes\nhost=a=b\n"},
  };
  for (const auto& c : cases) {
    c.apply();
    auto r = get();
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->body, c.body) << c.what;
  }
  server_->setGarbage();
  auto g = get();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->status, 200);
  // Without an equals sign the body can't hold a single key=value line.
  EXPECT_EQ(g->body.find('='), std::string::npos);
  EXPECT_NE(g->body.find('\xff'), std::string::npos);  // not UTF-8
}

TEST_F(DiscoveryTest, DownClosesThePortAndUpReopensTheSame) {
  // The system chose this port, so it is noted before closing; reopening must bind the same number
  // again instead of picking another.
  const std::uint16_t port = server_->port();
  std::string error;
  ASSERT_TRUE(server_->setDown(true, error));
  auto r = get();
  EXPECT_FALSE(r);
  // The connect itself must fail, as opposed to a server that accepts and then gives no answer.
  EXPECT_EQ(r.error(), httplib::Error::Connection);
  ASSERT_TRUE(server_->setDown(false, error)) << error;
  EXPECT_EQ(server_->port(), port);
  auto again = get();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

TEST(DiscoveryClockTest, SlowAnswersFollowTheManualClockAndStopCutsThemShort) {
  platform::ScopedManualClock clock;
  DiscoveryStandIn server({"127.0.0.1", 0, "127.0.0.1", [] { return std::uint16_t{1}; }});
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  server.setDelay(30);
  // The port is copied, so the worker thread never touches the server object. A request that gets
  // no response gives -1, which can't be mistaken for an HTTP status.
  auto fetch = [port = server.port()] {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10);
    auto r = client.Get(kQuery);
    return r ? r->status : -1;
  };
  auto slow = std::async(std::launch::async, fetch);
  // Waits in real time, about two seconds at most, because the manual clock stands still. The
  // request must have arrived before the clock is advanced, or its 30 second delay could start
  // after the advance and never run out.
  for (int i = 0; i < 2000 && server.requestCount() == 0; ++i) platform::SystemClock().sleepFor(0.001);
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  clock->advance(30);
  EXPECT_EQ(slow.get(), 200);

  auto cut = std::async(std::launch::async, fetch);
  // The count runs on from the first request, so the second one has arrived when it reaches 2.
  for (int i = 0; i < 2000 && server.requestCount() < 2; ++i) platform::SystemClock().sleepFor(0.001);
  server.stop();  // returns although the clock never moves
  EXPECT_NE(cut.get(), 200);
}

}  // namespace
