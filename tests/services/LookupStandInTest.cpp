/*
 * Runs the lookup server over real HTTPS and checks which hashed numbers it reports as registered.
 * The fixture starts a server with one fixed user and a callback that supplies more, and post()
 * sends it JSON requests from a client that verifies its certificate. The tests then cover the
 * matching of hashes, the refusal of malformed requests and the knobs for errors, garbage, delay
 * and batch order. The list behind the callback is shared with the server, so it is used only
 * under the mutex.
 */
#include "services/LookupStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/Crypto.h"
#include "tests/support/TempDir.h"

namespace zuvo::services {
namespace {

using nlohmann::json;

// Takes the country, a hash sign and the digits, such as us#5551112222, and gives the MD5 digest
// as hex text, the form in which requests carry numbers.
std::string hashOf(const std::string& globalized) {
  return platform::hexString(platform::md5Digest(globalized), false);
}

class LookupStandInTest : public ::testing::Test {
protected:
  void SetUp() override {
    LookupStandInOptions options;
    options.certificateDirectory = dir / "certs";
    options.registeredUsers = {"us#5551112222"};
    // Returns a copy made under the lock, so the server works on its own list while a test may
    // change the original.
    options.knownUsers = [this] {
      std::lock_guard lock(mutex);
      return known;
    };
    lookup = std::make_unique<LookupStandIn>(options);
    std::string error;
    ASSERT_TRUE(lookup->start(error)) << error;
  }
  // Members are destroyed in reverse order, the list and the mutex before the server, so it must
  // be stopped here while its callback can still use them.
  void TearDown() override { lookup->stop(); }

  httplib::Result post(const std::string& body, const std::string& path = "/") {
    httplib::SSLClient client("127.0.0.1", lookup->port());
    client.set_ca_cert_path(lookup->caFile().c_str());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(10);
    return client.Post(path.c_str(), body, "application/json");
  }
  static std::string request(int batch, const std::vector<std::string>& values) {
    return json{{"batch", batch}, {"values", values}, {"me", "x"}, {"refresh", 0}}.dump();
  }

  zuvo::testing::TempDir dir;
  std::unique_ptr<LookupStandIn> lookup;
  std::mutex mutex;
  std::vector<std::string> known;
};

TEST_F(LookupStandInTest, AnswersOneForEachRegisteredUser) {
  {
    // The inner block releases the lock before the request is posted; holding it would block the
    // callback while post() waits for the answer.
    std::lock_guard lock(mutex);
    known = {"CA#(555) 333-4444"};
  }
  lookup->addRegisteredUser("gb#7599123456");
  // Answers keep the order of the values. The known user CA#(555) 333-4444 matches the hash of
  // ca#5553334444, so case and punctuation are dropped before hashing, and the same digits under
  // us are expected to match too. The last value is no hash and gets 0 instead of failing the
  // request.
  const std::vector<std::string> values = {hashOf("us#5551112222"), hashOf("us#5559999999"), hashOf("ca#5553334444"),
                                           hashOf("us#5553334444"), hashOf("gb#7599123456"), "not a hash"};
  auto r = post(request(4, values));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const json answer = json::parse(r->body);
  EXPECT_EQ(answer["batch"], 4);
  EXPECT_EQ(answer["values"], json::array({1, 0, 1, 1, 1, 0}));
  ASSERT_EQ(lookup->requests().size(), 1u);
  EXPECT_EQ(lookup->requests()[0].values, values);
  EXPECT_EQ(lookup->requests()[0].me, "x");
}

TEST_F(LookupStandInTest, RefusesWhatIsNoLookupRequest) {
  for (const char* body : {"", "[1]", "{\"values\": 3}", "{\"batch\": 1}", "\xff\xfe"}) {
    auto r = post(body);
    ASSERT_TRUE(r) << body;
    EXPECT_EQ(r->status, 400) << body;
  }
  // The body is a valid request with an empty list, so the 404 comes from the path alone.
  auto r = post(request(0, {}), "/other");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

TEST_F(LookupStandInTest, KnobsGiveErrorsAndGarbage) {
  lookup->setErrorStatus(503);
  auto r = post(request(0, {hashOf("us#5551112222")}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  // Zero turns the error status off again; otherwise the garbage answer below would not come with
  // 200.
  lookup->setErrorStatus(0);
  lookup->setGarbage(true);
  r = post(request(0, {hashOf("us#5551112222")}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // With exceptions disabled, parse() returns a discarded value for invalid JSON instead of
  // throwing.
  EXPECT_TRUE(json::parse(r->body, nullptr, false).is_discarded());
}

TEST_F(LookupStandInTest, SlowAnswersFollowTheStandInsClock) {
  // SetUp() already started the server without the manual clock, so it has to be restarted after
  // that clock is in place.
  lookup->stop();
  platform::ScopedManualClock clock;
  std::string error;
  ASSERT_TRUE(lookup->start(error)) << error;  // takes the manual clock
  lookup->setDelay(30);
  // Stays 0 until the request finishes and becomes -1 if it fails, so "still waiting" can be told
  // from both outcomes.
  std::atomic<int> status{0};
  std::thread client([&] {
    auto r = post(request(0, {}));
    status = r ? r->status : -1;
  });
  platform::SystemClock realTime;
  for (int i = 0; i < 2000 && lookup->requestCount() == 0; ++i) realTime.sleepFor(0.001);
  ASSERT_EQ(lookup->requestCount(), 1u);
  realTime.sleepFor(0.02);
  EXPECT_EQ(status, 0);  // still waiting
  clock->advance(31);
  client.join();
  EXPECT_EQ(status, 200);
}

TEST_F(LookupStandInTest, ReverseBatchOrderAnswersTheHighestBatchFirst) {
  // The three requests must be open at the same time, hence a thread for each: sent one after
  // another, batch 0 would have to be answered before batch 2 was even posted.
  lookup->setReverseBatchOrder(3);
  std::mutex orderMutex;
  std::vector<int> order;
  std::vector<std::thread> clients;
  for (int batch = 0; batch < 3; ++batch) {
    clients.emplace_back([&, batch] {
      auto r = post(request(batch, {hashOf("us#5551112222")}));
      ASSERT_TRUE(r);
      std::lock_guard lock(orderMutex);
      order.push_back(json::parse(r->body)["batch"].get<int>());
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
}

}  // namespace
}  // namespace zuvo::services
