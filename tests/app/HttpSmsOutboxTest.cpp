// The SMS outbox of the client: a text counts as sent only once the outbox's server took it.

#include "app/HttpSmsOutbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/runloop/RunLoop.h"
#include "tests/platform/net/NetTestSupport.h"

namespace zuvo::testing {
namespace {

std::optional<bool> sendAndWait(HttpSmsOutbox& outbox, std::vector<std::string> to) {
  std::optional<bool> taken;
  outbox.sendText(to, "Check out ZuVO", [&](bool t) { taken = t; });
  pumpUntil(
      platform::RunLoop::main(), [&] { return taken.has_value(); }, 10000);
  return taken;
}

TEST(HttpSmsOutboxTest, TakenOnlyWhenTheOutboxAnswers200) {
  LoopbackServer<httplib::Server> server;
  std::atomic<int> status{200};
  // Written on the server's thread; the socket between it and the test is no hand-over the thread
  // sanitizer sees, so the body is behind a lock.
  std::mutex seenMutex;
  std::string seenBody;
  auto seen = [&] {
    std::lock_guard lock(seenMutex);
    return std::exchange(seenBody, std::string());
  };
  server->Post("/sms", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(seenMutex);
    seenBody = req.body;
    res.status = status.load();
  });
  server->set_keep_alive_max_count(1);  // each answer closes its connection, so the server stops at once
  ASSERT_TRUE(server.start());
  HttpSmsOutbox outbox("127.0.0.1:" + std::to_string(server.port()));
  struct Case {
    int status;
    bool taken;
  };
  for (const Case c : {Case{200, true}, Case{500, false}, Case{404, false}}) {
    status = c.status;
    seen();
    EXPECT_EQ(sendAndWait(outbox, {"5550100"}), c.taken) << "status " << c.status;
    EXPECT_NE(seen().find("5550100"), std::string::npos);
  }
}

TEST(HttpSmsOutboxTest, AnUnreachableOutboxOrNoRecipientIsAFailure) {
  int port = 0;
  {
    LoopbackServer<httplib::Server> gone;  // a port that was free a moment ago and now has no listener
    ASSERT_TRUE(gone.start());
    port = gone.port();
  }
  HttpSmsOutbox outbox("127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(sendAndWait(outbox, {"5550100"}), false);
  EXPECT_EQ(sendAndWait(outbox, {}), false);
}

}  // namespace
}  // namespace zuvo::testing
