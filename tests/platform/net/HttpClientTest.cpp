/*
 * Runs HttpClient against a real HTTP server on the loopback address and checks concurrency,
 * callbacks, retries, headers, size limits and cancellation. SetUp registers the server's handlers
 * and then starts it. A test usually sends requests through startInto, which records the result in
 * an Outcome, and pumps the main loop until that changes, because by default the client's handlers
 * run there. The server's handlers run on other threads and share counters and recorded requests
 * with the test through atomics and a mutex, while the gate holds back chosen answers.
 */
#include "platform/net/HttpClient.h"

#include "tests/platform/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

using namespace zuvo::platform;
using zuvo::testing::Gate;
using zuvo::testing::LoopbackServer;
using zuvo::testing::pumpFor;
using zuvo::testing::pumpUntil;

namespace {

// Written by the request's handlers and read by the test. Completed and failed are separate flags
// so that a test can also tell that neither handler ran.
struct Outcome {
  bool completed = false;
  bool failed = false;
  bool onMainThread = false;
  HttpResponse response;
};

class HttpClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    server->Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    // Holds each request until six are in (or 300 ms passed): with a cap of four, only four can be.
    server->Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // The atomic increment returns a count that includes this request. Keeping the maximum is a
      // read followed by a write, so that part needs the mutex.
      const int now = ++inFlight;
      {
        std::lock_guard l(mutex);
        maxInFlight = std::max(maxInFlight, now);
      }
      ++arrived;
      // With a cap of four, arrived stays at 4 and the first four requests overlap for the full
      // wait. The last two then bring it to 6 and leave early. Without a cap all six could be in
      // together, and the recorded maximum would show it.
      for (int i = 0; i < 300 && arrived < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      --inFlight;
      res.set_content("slow", "text/plain");
    });
    // Stalls the first `stalls` requests (until the test ends), answers the others.
    server->Get("/flaky", [this](const httplib::Request&, httplib::Response& res) {
      // With stalls at 2, the first and second hits are held and the third is answered. The hold
      // of up to 5 seconds far outlasts the client's 0.3 second limit in the retry test.
      if (++flakyHits <= stalls) gate.wait(5.0);
      res.set_content("finally", "text/plain");
    });
    server->Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      // Counted before the wait, so a test can tell that its request has reached the server and is
      // in flight.
      ++stallHits;
      gate.wait(5.0);
      res.set_content("late", "text/plain");
    });
    server->Get("/big", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'z'), "application/octet-stream");
    });
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on a server thread. Clearing the headers first keeps those of an earlier
      // request from showing up in the checks of the next one.
      std::lock_guard l(mutex);
      seenMethod = req.method;
      seenBody = req.body;
      seenHeaders.clear();
      for (const auto& [k, v] : req.headers) seenHeaders[k] = v;
      res.set_content("stored", "text/plain");
    };
    server->Put("/upload", record);
    server->Post("/lookup", record);
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    // Opened before the server stops, so that a handler still held can return at once instead of
    // sitting out its 5 seconds.
    gate.open();
    server.stop();
  }

  std::shared_ptr<HttpClient> makeClient(HttpClientOptions options = {}) {
    return std::make_shared<HttpClient>(std::move(options));
  }

  // The handlers keep a reference to out, so it must stay in place until one of them has run or
  // the request is cancelled.
  HttpClient::RequestId startInto(HttpClient& client, HttpRequest request, Outcome& out) {
    return client.start(
        std::move(request),
        [&out](const HttpResponse& r) {
          out.completed = true;
          out.onMainThread = RunLoop::isMainThread() && RunLoop::main().isCurrent();
          out.response = r;
        },
        [&out](const HttpResponse& r) {
          out.failed = true;
          out.onMainThread = RunLoop::isMainThread() && RunLoop::main().isCurrent();
          out.response = r;
        });
  }

  // Without retries by default, a test sees a single attempt unless it asks for more.
  static HttpRequest get(const std::string& url, double timeout = 3.0, int retries = 0) {
    HttpRequest r;
    r.url = url;
    r.timeoutSeconds = timeout;
    r.retriesOnTimeout = retries;
    return r;
  }

  RunLoop& mainLoop = RunLoop::main();
  Gate gate;
  std::mutex mutex;
  std::atomic<int> inFlight{0}, arrived{0}, flakyHits{0}, stallHits{0};
  int maxInFlight = 0;
  std::atomic<int> stalls{0};
  std::string seenMethod, seenBody;
  std::map<std::string, std::string> seenHeaders;
  // Declared last and so destroyed first, while the gate, mutex and counters that its handlers use
  // still exist.
  LoopbackServer<httplib::Server> server;
};

}  // namespace

TEST_F(HttpClientTest, SixRequestsRunAtMostFourAtOnceAndAllComplete) {
  auto client = makeClient();
  // Sized up front and never grown, because the handlers hold references to its elements.
  std::vector<Outcome> outcomes(6);
  for (auto& o : outcomes) startInto(*client, get(server.url("/slow")), o);
  ASSERT_TRUE(pumpUntil(mainLoop, [&] {
    return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.completed || o.failed; });
  }));
  for (const auto& o : outcomes) {
    EXPECT_TRUE(o.completed) << o.response.errorText;
    EXPECT_EQ(o.response.status, 200);
    EXPECT_TRUE(o.onMainThread);
  }
  std::lock_guard l(mutex);
  // Exactly 4, not merely at most 4: the client must also make use of the slots it has.
  EXPECT_EQ(maxInFlight, 4);
  EXPECT_EQ(client->pendingCount(), 0u);
}

// With nothing to do the worker sleeps until new work wakes it: no wake-up at a fixed pace while idle,
// and a new request still starts at once.
TEST_F(HttpClientTest, AnIdleWorkerSleepsUntilNewWork) {
  auto client = makeClient();
  Outcome first;
  startInto(*client, get(server.url("/hello")), first);
  ASSERT_TRUE(pumpUntil(mainLoop, [&] { return first.completed; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker settles after the transfer
  const std::uint64_t settled = client->workerWakeCount();
  // Longer than a second, so a worker that woke once a second would be noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(client->workerWakeCount(), settled) << "the idle worker woke up by itself";
  Outcome second;
  startInto(*client, get(server.url("/hello")), second);
  ASSERT_TRUE(pumpUntil(mainLoop, [&] { return second.completed; }));
  EXPECT_EQ(second.response.body, "hi");
  // The count has to rise with new work, which shows that the equality above did not come from a
  // counter that stands still.
  EXPECT_GT(client->workerWakeCount(), settled);
}

// A request that waited for a free slot starts as soon as one frees, with nothing else to wake the
// worker (one request at a time, three queued behind each other).
TEST_F(HttpClientTest, AQueuedRequestStartsWhenASlotFrees) {
  HttpClientOptions options;
  options.maxConcurrentRequests = 1;
  auto client = makeClient(options);
  std::vector<Outcome> outcomes(3);
  for (auto& o : outcomes) startInto(*client, get(server.url("/hello")), o);
  ASSERT_TRUE(pumpUntil(mainLoop, [&] {
    return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.completed || o.failed; });
  }));
  // The body check also covers success, as a refused or timed-out request would not carry this
  // text.
  for (const auto& o : outcomes) EXPECT_EQ(o.response.body, "hi");
}

TEST_F(HttpClientTest, HandlersRunOnlyInTurnsOfTheMainLoop) {
  auto client = makeClient();
  Outcome out;
  // Starting from another thread shows that the handler goes to the main loop and not back to the
  // thread that made the call.
  std::thread starter([&] { startInto(*client, get(server.url("/hello")), out); });
  starter.join();
  // Give the worker time to finish the transfer: the handler still waits for the main loop.
  for (int i = 0; i < 200 && client->pendingCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The main loop has not been pumped since the start, so even a finished transfer must not have
  // reached its handler.
  EXPECT_FALSE(out.completed);
  ASSERT_TRUE(pumpUntil(mainLoop, [&] { return out.completed; }));
  EXPECT_TRUE(out.onMainThread);
  EXPECT_EQ(out.response.body, "hi");
}

TEST_F(HttpClientTest, HandlersOnAGivenLoop) {
  std::shared_ptr<RunLoop> loop;
  std::atomic<bool> ready{false}, done{false}, onThatLoop{false};
  std::thread t([&] {
    // The loop is kept by shared pointer so that it outlives its thread. The atomic flag is set
    // after the pointer is stored, so the test reads the pointer only once it is valid.
    loop = RunLoop::currentPtr();
    ready = true;
    // The number of turns is bounded, so a lost callback ends in a failed check and not in a hang.
    for (int i = 0; i < 3000 && !done; ++i) loop->runFor(0.001);
  });
  for (int i = 0; i < 2000 && !ready; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  HttpClientOptions options;
  options.callbackLoop = loop;
  auto client = makeClient(options);
  client->start(
      get(server.url("/hello")),
      [&](const HttpResponse&) {
        // Set before done, because done lets the thread leave its loop. The failure handler sets
        // done as well, and then onThatLoop stays false and the last check fails.
        onThatLoop = loop->isCurrent();
        done = true;
      },
      [&](const HttpResponse&) { done = true; });
  t.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(onThatLoop);
}

TEST_F(HttpClientTest, TimedOutRequestsAreSentAgainWhileRetriesLast) {
  struct Case {
    int stalls;
    int retries;
    bool completes;
    int attempts;
  };
  const Case cases[] = {
      {1, 1, true, 2},  // one time-out, one retry: the second answer counts
      {2, 2, true, 3},
      {1, 0, false, 1},  // no retry: the time-out is the failure
      {2, 1, false, 2},  // retries used up
  };
  for (const auto& c : cases) {
    auto client = makeClient();
    // Both counters start afresh for each case. Handlers still held from an earlier case have
    // already been counted, so they do not disturb the new numbers.
    stalls = c.stalls;
    flakyHits = 0;
    Outcome out;
    startInto(*client, get(server.url("/flaky"), 0.3, c.retries), out);
    ASSERT_TRUE(pumpUntil(mainLoop, [&] { return out.completed || out.failed; }));
    EXPECT_EQ(out.completed, c.completes) << "stalls " << c.stalls << " retries " << c.retries << ": "
                                          << httpErrorName(out.response.error) << " " << out.response.errorText;
    EXPECT_EQ(out.response.attempts, c.attempts);
    // For {2, 1} the first attempt and its one retry both stall, so client and server must each
    // count 2 and the result is a time-out.
    EXPECT_EQ(flakyHits, c.attempts) << "each attempt reached the server";
    if (c.completes) {
      EXPECT_EQ(out.response.body, "finally");
    } else {
      EXPECT_EQ(out.response.error, HttpError::TimedOut);
    }
  }
}

TEST_F(HttpClientTest, PutAndPostCarryMethodHeadersAndBody) {
  HttpClientOptions options;
  options.http.userAgent = "ZuVO 3.0 (Test; Linux 6; en_US)";
  auto client = makeClient(options);

  HttpRequest put;
  put.method = HttpMethod::Put;
  put.url = server.url("/upload");
  put.headers = {{"Connection", "close"},
                 {"User-Agent", "DarirOravoZavudu"},
                 {"Content-Type", "application/octet-stream"},
                 {"x-amz-storage-class", "REDUCED_REDUNDANCY"}};
  // The length is given because the data begins with a zero byte, which would otherwise end the
  // string at once. Three escaped bytes and the seven characters of " binary" make 10.
  put.body = std::string("\x00\x01\xff binary", 10);
  Outcome out;
  startInto(*client, put, out);
  ASSERT_TRUE(pumpUntil(mainLoop, [&] { return out.completed || out.failed; }));
  ASSERT_TRUE(out.completed) << out.response.errorText;
  EXPECT_EQ(out.response.body, "stored");
  {
    // This block ends before the POST is sent. The server's handler takes the same mutex, so
    // holding it longer would block the answer that the test waits for.
    std::lock_guard l(mutex);
    EXPECT_EQ(seenMethod, "PUT");
    EXPECT_EQ(seenBody, put.body);
    EXPECT_EQ(seenHeaders["User-Agent"], "DarirOravoZavudu") << "the request's own header wins";
    EXPECT_EQ(seenHeaders["Content-Type"], "application/octet-stream");
    EXPECT_EQ(seenHeaders["x-amz-storage-class"], "REDUCED_REDUNDANCY");
  }

  HttpRequest post;
  post.method = HttpMethod::Post;
  post.url = server.url("/lookup");
  // No User-Agent is set here, unlike in the PUT, so the value from the client's options should
  // appear.
  post.headers = {{"Content-Type", "application/json"}};
  post.body = R"({"batch":0,"values":[]})";
  Outcome out2;
  startInto(*client, post, out2);
  ASSERT_TRUE(pumpUntil(mainLoop, [&] { return out2.completed || out2.failed; }));
  ASSERT_TRUE(out2.completed);
  std::lock_guard l(mutex);
  EXPECT_EQ(seenMethod, "POST");
  EXPECT_EQ(seenBody, post.body);
  EXPECT_EQ(seenHeaders["User-Agent"], "ZuVO 3.0 (Test; Linux 6; en_US)") << "the client's default";
}

TEST_F(HttpClientTest, HeaderFieldsWithLineBreaksAreRefused) {
  auto client = makeClient();
  HttpRequest r = get(server.url("/hello"));
  // Sent as it stands, the line break would end X-Note and begin a second header. The whole
  // request is refused instead, through the failure handler.
  r.headers = {{"X-Note", "a\r\nX-Injected: yes"}};
  Outcome out;
  startInto(*client, r, out);
  ASSERT_TRUE(pumpUntil(mainLoop, [&] { return out.completed || out.failed; }));
  EXPECT_TRUE(out.failed);
  EXPECT_EQ(out.response.error, HttpError::InvalidRequest);
}

TEST_F(HttpClientTest, ResponseBodyCap) {
  HttpClientOptions options;
  // The limit itself is still allowed: a body of exactly 4096 bytes arrives whole, while one of
  // 50000 fails.
  options.http.maxResponseBytes = 4096;
  auto client = makeClient(options);
  Outcome atCap, over;
  startInto(*client, get(server.url("/big?n=4096")), atCap);
  startInto(*client, get(server.url("/big?n=50000")), over);
  ASSERT_TRUE(
      pumpUntil(mainLoop, [&] { return (atCap.completed || atCap.failed) && (over.completed || over.failed); }));
  EXPECT_TRUE(atCap.completed);
  EXPECT_EQ(atCap.response.body.size(), 4096u);
  EXPECT_TRUE(over.failed);
  EXPECT_EQ(over.response.error, HttpError::ResponseTooLarge);
}

TEST_F(HttpClientTest, RefusedSchemeFailsOnTheLoopNeverInsideStart) {
  auto client = makeClient();
  Outcome out;
  startInto(*client, get("file:///etc/passwd"), out);
  // Checked before the loop is pumped. Even an error that could be known at once is delivered
  // later, so the caller has the request's id before a handler runs.
  EXPECT_FALSE(out.failed);
  ASSERT_TRUE(pumpUntil(mainLoop, [&] { return out.failed; }));
  EXPECT_EQ(out.response.error, HttpError::UnsupportedScheme);
  EXPECT_TRUE(out.onMainThread);
  EXPECT_FALSE(out.completed);
}

TEST_F(HttpClientTest, CancelledRequestsCallNothing) {
  HttpClientOptions options;
  // With one slot, the stalled request occupies it and the second has to wait in the queue, so
  // both states can be cancelled in one test.
  options.maxConcurrentRequests = 1;
  auto client = makeClient(options);
  Outcome inFlightOne, queued, later;
  const auto a = startInto(*client, get(server.url("/stall"), 5.0), inFlightOne);
  const auto b = startInto(*client, get(server.url("/hello")), queued);
  // Waits until the server has seen the first request, so that it is cancelled in flight and not
  // while still queued.
  for (int i = 0; i < 2000 && stallHits == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The queued request goes first. Cancelling the one in flight frees the slot, and the queued one
  // could then start.
  client->cancel(b);
  client->cancel(a);
  client->cancel(a);                                     // twice is harmless
  startInto(*client, get(server.url("/hello")), later);  // the slot is free again
  ASSERT_TRUE(pumpUntil(mainLoop, [&] { return later.completed; }));
  // Opened only after the later request is done, so that request cannot owe its slot to the
  // stalled answer being released. Pumping a little longer then gives a stray handler the chance
  // to show itself.
  gate.open();
  pumpFor(mainLoop, 50);
  EXPECT_FALSE(inFlightOne.completed || inFlightOne.failed);
  EXPECT_FALSE(queued.completed || queued.failed);
  EXPECT_EQ(client->pendingCount(), 0u);
}

TEST_F(HttpClientTest, DestroyingTheClientCancelsItsRequests) {
  Outcome out;
  {
    auto client = makeClient();
    startInto(*client, get(server.url("/stall"), 5.0), out);
    // The request must be in flight when the block ends and the client's only owner goes away.
    for (int i = 0; i < 2000 && stallHits == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The server may answer now, after the client is gone. Out lives outside the block, so a handler
  // called by mistake would leave its mark there.
  gate.open();
  pumpFor(mainLoop, 50);
  EXPECT_FALSE(out.completed || out.failed);
}
