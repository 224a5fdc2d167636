// The push client against push services on loopback, on the manual clock: the held request (a long
// poll of a minute), the back-off on answers that come back at once with nothing or with an error,
// the stop while a request is held, the cap on the pushes taken from one answer, and the token file.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/PushServiceClient.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/runloop/RunLoop.h"
#include "services/MessagingStandIn.h"
#include "tests/support/TempDir.h"

namespace zuvo::testing {
namespace {

using platform::RunLoop;

// Runs the main loop's ready work until `done`, for at most `seconds` of real time.
bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    RunLoop::main().runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  RunLoop::main().runUntilIdle();
  return true;
}

// Pumps for a short real time, for checks that nothing happens.
void pumpAWhile() {
  for (int i = 0; i < 50; ++i) {
    RunLoop::main().runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A push service that answers every held request at once as the case says, and counts them.
class PromptPushService {
public:
  PromptPushService(int status, std::string body) {
    server_.Get("/push/register", [](const httplib::Request&, httplib::Response& rs) {
      rs.set_content("{\"token\": \"" + std::string(64, 'b') + "\"}", "application/json");
    });
    server_.Get("/push/next", [this, status, body](const httplib::Request& rq, httplib::Response& rs) {
      {
        std::lock_guard l(mutex_);
        lastWait_ = rq.get_param_value("wait");
      }
      ++requests_;
      rs.status = status;
      rs.set_content(body, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 2000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PromptPushService() {
    server_.stop();
    thread_.join();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_.load(); }
  std::string lastWait() const {
    std::lock_guard l(mutex_);
    return lastWait_;
  }

private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  std::string lastWait_;  // guarded by mutex_
};

class PushServiceClientTest : public ::testing::Test {
protected:
  platform::ScopedManualClock clock;
  TempDir dir;
};

// An answer that comes back at once with nothing, or an error, is followed by a wait of 1, 2, 4, 8,
// 16 s before the next request (never more than 60 s), not by the next request at once.
TEST_F(PushServiceClientTest, AnswersAtOnceWithNothingOrAnErrorAreFollowedByAGrowingWait) {
  struct Case {
    const char* name;
    int status;
    const char* body;
  };
  const Case cases[] = {{"empty list", 200, "[]"}, {"server error", 500, "oops"}, {"not a list", 200, "{}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptPushService service(c.status, c.body);
    PushServiceClient client(service.host(), dir.path() / (std::string(c.name) + ".token"));
    ASSERT_TRUE(client.deviceToken());
    int delivered = 0;
    client.start([&](const platform::ValueDict&) { ++delivered; });
    ASSERT_TRUE(pumpUntil([&] { return service.requests() == 1 && RunLoop::main().nextTimerTime(); }));
    EXPECT_EQ(service.lastWait(), "60") << "the request is held for a minute";
    for (int wait : {1, 2, 4, 8, 16}) {
      SCOPED_TRACE(wait);
      const int before = service.requests();
      clock->advance(wait - 0.5);
      pumpAWhile();
      EXPECT_EQ(service.requests(), before) << "asked again before the wait was over";
      clock->advance(0.5);
      ASSERT_TRUE(pumpUntil([&] { return service.requests() == before + 1 && RunLoop::main().nextTimerTime(); }));
    }
    for (int i = 0; i < 4; ++i) {
      clock->advance(PushServiceClient::kMaxBackoffSeconds);
      pumpUntil([&] { return RunLoop::main().nextTimerTime().has_value(); });
    }
    EXPECT_LE(client.backoffSeconds(), PushServiceClient::kMaxBackoffSeconds);
    EXPECT_EQ(delivered, 0);
    client.stop();
  }
}

// Against the push stand-in on loopback: a client whose token the stand-in knows.
class PushStandInTest : public PushServiceClientTest {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(standIn.start(error)) << error;
    client.emplace(host(), dir.path() / "push-token");
    ASSERT_TRUE(client->deviceToken());
    std::ifstream(dir.path() / "push-token") >> token;
  }
  void TearDown() override {
    client.reset();
    standIn.stop();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(standIn.port()); }

  services::MessagingStandIn standIn;
  std::optional<PushServiceClient> client;  // made once the stand-in has its port
  std::string token;
};

// The stand-in holds a request for the minute asked; a push ends the hold at once and is delivered,
// and the next request follows at once. An answer with nothing that comes after the full hold is
// followed by the next request at once as well.
TEST_F(PushStandInTest, TheStandInHoldsTheRequestForAMinuteAndAPushEndsTheHold) {
  std::vector<platform::ValueDict> delivered;
  client->start([&](const platform::ValueDict& p) { delivered.push_back(p); });
  ASSERT_TRUE(pumpUntil([&] { return client->requestCount() == 1 && standIn.heldRequests() == 1; }));

  clock->advance(45);  // past the old 30-second cap of the stand-in
  pumpAWhile();
  EXPECT_EQ(client->requestCount(), 1u) << "the request was not held";
  EXPECT_TRUE(delivered.empty());

  ASSERT_TRUE(standIn.queuePush(token, {{"MISSED_ZUVO_SRC", "5550101"}}));
  ASSERT_TRUE(pumpUntil([&] { return delivered.size() == 1 && client->requestCount() == 2; }));
  EXPECT_EQ(*delivered[0].at("MISSED_ZUVO_SRC").asText(), "5550101");

  // The second request is held (its deadline set on the clock) before the clock passes it.
  ASSERT_TRUE(pumpUntil([&] { return standIn.heldRequests() == 1; }));
  clock->advance(PushServiceClient::kHoldSeconds + 1);  // the hold runs out with nothing
  ASSERT_TRUE(pumpUntil([&] { return client->requestCount() == 3; }));
  EXPECT_FALSE(RunLoop::main().nextTimerTime()) << "no wait after a held answer";
  client->stop();
}

// stop() ends a held request at once (it does not wait out the hold), and nothing is delivered
// after it.
TEST_F(PushStandInTest, StopEndsAHeldRequestAtOnce) {
  int delivered = 0;
  client->start([&](const platform::ValueDict&) { ++delivered; });
  ASSERT_TRUE(pumpUntil([&] { return client->requestCount() == 1 && standIn.heldRequests() == 1; }));

  const auto t0 = std::chrono::steady_clock::now();
  client->stop();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(took, 2.0) << "stop waited for the held request";
  ASSERT_TRUE(standIn.queuePush(token, {{"MISSED_ZUVO_SRC", "5550101"}}));
  pumpAWhile();
  EXPECT_EQ(delivered, 0);
  // The push woke the request the stopped client left held; unacknowledged, it waits for the next
  // start instead of being lost.
  ASSERT_TRUE(pumpUntil([&] { return standIn.heldRequests() == 0; }));
  EXPECT_EQ(standIn.queuedPushes(token), 1u);
  PushServiceClient next(host(), dir.path() / "push-token");
  ASSERT_TRUE(next.deviceToken());
  EXPECT_EQ(next.takePending().size(), 1u);
}

// One answer hands over at most kMaxPayloadsPerAnswer pushes; the rest are dropped with a log line.
TEST_F(PushServiceClientTest, AnAnswerGivesAtMostItsCapOfPushesAndTheRestAreDroppedWithALogLine) {
  struct Case {
    std::size_t sent;
    std::size_t taken;
    bool logged;
  };
  const std::size_t cap = PushServiceClient::kMaxPayloadsPerAnswer;
  const Case cases[] = {{cap, cap, false}, {cap + 1, cap, true}, {10000, cap, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    std::string body = "[";
    for (std::size_t i = 0; i < c.sent; ++i)
      body += (i ? ",{\"MISSED_ZUVO_TYPE\":" : "{\"MISSED_ZUVO_TYPE\":") + std::to_string(i) + "}";
    body += "]";
    platform::LogCapture log;
    const auto payloads = PushServiceClient::parsePayloads(body);
    EXPECT_EQ(payloads.size(), c.taken);
    EXPECT_EQ(*payloads.front().at("MISSED_ZUVO_TYPE").asInt(), 0) << "the first ones are kept";
    EXPECT_EQ(log.contains("dropped"), c.logged);
  }
  // Through a held request as well.
  std::string flood = "[";
  for (int i = 0; i < 10000; ++i) flood += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + "}";
  PromptPushService service(200, flood + "]");
  PushServiceClient client(service.host(), dir.path() / "push-token");
  ASSERT_TRUE(client.deviceToken());
  std::size_t delivered = 0;
  client.start([&](const platform::ValueDict&) { ++delivered; });
  ASSERT_TRUE(pumpUntil([&] { return delivered >= cap && service.requests() >= 2; }));
  client.stop();
  EXPECT_EQ(delivered % cap, 0u) << "each answer gave its cap, no more";
  EXPECT_LE(delivered, cap * static_cast<std::size_t>(service.requests()));
}

// The token file is written whole (temporary, flush, rename; owner only); a damaged one is replaced
// with a log line; a token that cannot be kept still serves this run, with a log line.
TEST_F(PushServiceClientTest, TheTokenFileIsWrittenWholeAndADamagedOneIsReplacedWithALogLine) {
  PromptPushService service(200, "[]");
  struct Case {
    const char* name;
    std::optional<std::string> kept;  // the file's content before; nullopt: no file
    bool logged;
  };
  const Case cases[] = {{"absent", std::nullopt, false},
                        {"damaged", std::string("not a token\n"), true},
                        {"cut short", std::string(40, 'c'), true},
                        {"good", std::string(64, 'd'), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.path() / c.name / "push-token";
    std::filesystem::create_directories(file.parent_path());
    if (c.kept) {
      ASSERT_TRUE(platform::AtomicFile::write(file, std::string_view(*c.kept)));
    }
    platform::LogCapture log;
    PushServiceClient client(service.host(), file);
    const auto token = client.deviceToken();
    ASSERT_TRUE(token);
    ASSERT_EQ(token->size(), 32u);
    const std::string expected = c.kept && c.kept->size() == 64 ? *c.kept : std::string(64, 'b');
    EXPECT_EQ(platform::AtomicFile::read(file), expected);
    EXPECT_EQ(log.contains("damaged"), c.logged);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) entries += e.path() != file ? 1 : 0;
    EXPECT_EQ(entries, 0u) << "a temporary was left behind";
  }
  // A folder where it cannot be written: the token serves this run, and the failure is logged.
  platform::LogCapture log;
  PushServiceClient client(service.host(), dir.path() / "no such folder" / "push-token");
  EXPECT_TRUE(client.deviceToken());
  EXPECT_TRUE(log.contains("could not be kept"));
}

}  // namespace
}  // namespace zuvo::testing
