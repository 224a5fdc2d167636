/*
 * Runs httpGet against a loopback HTTP server and checks the status, body and error it returns.
 * The fixture registers its routes and starts a new server for each test; some routes answer at
 * once, while others stall, dribble or redirect. A shared gate lets the slow handlers finish early
 * at teardown, and a hit counter shows whether a request arrived at all. The tests cover
 * time-outs, refused URLs and redirects, a closed port, the body cap and the User-Agent header.
 */
#include "platform/net/HttpGet.h"

#include "platform/net/UserAgent.h"
#include "tests/platform/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace zuvo::platform;
using zuvo::testing::Gate;
using zuvo::testing::LoopbackServer;

namespace {

class HttpGetTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Runs before routing, so requests for unknown paths count too. Unhandled passes the request
    // on to the routes below.
    server->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++hits;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server->Get("/hello",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("hi there", "text/plain"); });
    server->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    server->Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      gate.wait(5.0);
      res.set_content("late", "text/plain");
    });
    server->Get("/big", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'z'), "application/octet-stream");
    });
    server->Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    server->Get("/to-hello",
                [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(server.url("/hello")); });
    server->Get("/to-ftp", [this](const httplib::Request&, httplib::Response& res) {
      // Names this server's own port, so the scheme is what makes the target unacceptable, not a
      // dead address.
      res.set_redirect("ftp://127.0.0.1:" + std::to_string(server.port()) + "/file");
    });
    // Headers at once, then one byte every 100 ms for 12 s (less when the test ends first).
    server->Get("/dribble", [this](const httplib::Request&, httplib::Response& res) {
      // sent is the number of body bytes written so far: 120 single bytes at 0.1 s each make the
      // 12 s.
      res.set_chunked_content_provider("application/octet-stream", [this](size_t sent, httplib::DataSink& sink) {
        if (sent >= 120 || gate.wait(0.1)) {
          sink.done();
          return true;
        }
        return sink.write("z", 1);
      });
    });
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    // Opened before the stop, so that a handler still waiting at the gate can return and does not
    // hold up the shutdown.
    gate.open();
    server.stop();
  }

  // Members are destroyed in reverse order, so gate and hits, which the handlers use, outlive the
  // server declared after them.
  Gate gate;
  std::atomic<int> hits{0};
  LoopbackServer<httplib::Server> server;
};

}  // namespace

TEST_F(HttpGetTest, StatusAndBodyComeTogetherForEveryStatus) {
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  for (const Case& c :
       {Case{"/hello", 200, "hi there"}, Case{"/missing", 404, "nope"}, Case{"/to-hello", 200, "hi there"}}) {
    const HttpResponse r = httpGet(server.url(c.path), 3.0);
    EXPECT_TRUE(r.hasResponse()) << c.path << ": " << r.errorText;
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
  // The server sends the name as Content-Type, so this lookup in lower case also checks that case
  // does not matter.
  EXPECT_EQ(httpGet(server.url("/hello"), 3.0).header("content-type"), "text/plain");
}

TEST_F(HttpGetTest, ServerThatStallsTimesOut) {
  const auto start = std::chrono::steady_clock::now();
  const HttpResponse r = httpGet(server.url("/stall"), 0.3);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.error, HttpError::TimedOut) << r.errorText;
  EXPECT_FALSE(r.hasResponse());
  EXPECT_EQ(r.status, 0);
  // The bound is a little under the 0.3 s asked for, to allow for timer inaccuracy. The upper
  // bound below equals the handler's own 5 s wait, so a client that merely waited for the late
  // answer would fail.
  EXPECT_GE(took, 0.25) << "not before the time-out";
  EXPECT_LT(took, 5.0) << "not held until the server gives up";
}

TEST_F(HttpGetTest, OnlyHttpAndHttpsAreSent) {
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    HttpError error;
  };
  // Where a port appears it is the live server's, so a refusal cannot be mistaken for a failed
  // connection. An address without a scheme is an invalid URL, not an unsupported scheme, and so
  // is one carrying a line break, which could otherwise add a header to the request.
  const Case cases[] = {
      {"ftp://127.0.0.1:" + port + "/x", HttpError::UnsupportedScheme},
      {"file:///etc/passwd", HttpError::UnsupportedScheme},
      {"gopher://127.0.0.1:" + port + "/", HttpError::UnsupportedScheme},
      {"dict://127.0.0.1:" + port + "/", HttpError::UnsupportedScheme},
      {"telnet://127.0.0.1:" + port, HttpError::UnsupportedScheme},
      {"zuvo://127.0.0.1:" + port + "/", HttpError::UnsupportedScheme},
      {"127.0.0.1:" + port + "/hello", HttpError::InvalidUrl},
      {"", HttpError::InvalidUrl},
      {"http://", HttpError::InvalidUrl},
      {"http://127.0.0.1:" + port + "/hello\r\nX-Injected: 1", HttpError::InvalidUrl},
  };
  for (const auto& c : cases) {
    const HttpResponse r = httpGet(c.url, 1.0);
    EXPECT_EQ(r.error, c.error) << c.url << " gave " << httpErrorName(r.error);
  }
  // Has to come before the upper-case request below, which does reach the server and raises the
  // count.
  EXPECT_EQ(hits, 0) << "nothing reached the server";
  EXPECT_EQ(httpGet("HTTP://127.0.0.1:" + port + "/hello", 3.0).status, 200) << "the scheme is case-insensitive";
}

TEST_F(HttpGetTest, RedirectToAnotherSchemeIsNotFollowed) {
  const HttpResponse r = httpGet(server.url("/to-ftp"), 3.0);
  // The server did answer, with the redirect itself, but a refused target is reported as an error
  // without a response.
  EXPECT_FALSE(r.hasResponse());
  EXPECT_EQ(r.error, HttpError::UnsupportedScheme) << r.errorText;
}

TEST_F(HttpGetTest, AServerDribblingBytesCannotHoldARequestPastItsDeadlineOrSpeedFloor) {
  struct Case {
    const char* what;
    double totalTimeoutSeconds;
    long lowSpeedBytesPerSecond;
  };
  // A byte now and then is progress, so the time-out without progress alone never ends it.
  for (const Case& c : {Case{"the overall deadline", 1.5, 0}, Case{"the speed floor", 0, 256}}) {
    HttpRequest request;
    request.url = server.url("/dribble");
    // Ten times the 0.1 s gap between bytes, so this limit does not end the request. Each case
    // sets one of the two limits below and passes 0 for the other.
    request.timeoutSeconds = 1.0;
    request.totalTimeoutSeconds = c.totalTimeoutSeconds;
    // The dribble brings about 10 bytes a second, far below the floor of 256.
    request.lowSpeedBytesPerSecond = c.lowSpeedBytesPerSecond;
    const auto started = std::chrono::steady_clock::now();
    const HttpResponse r = httpGet(request);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.error, HttpError::TimedOut) << c.what << ": " << r.status << " " << r.errorText;
    EXPECT_LT(took, 8.0) << c.what;  // the dribble itself lasts 12 s
  }
}

TEST_F(HttpGetTest, RefusedConnection) {
  // Starting and stopping a server yields a port that was valid a moment ago and now has no
  // listener, without guessing at a free number.
  LoopbackServer<httplib::Server> gone;
  ASSERT_TRUE(gone.start());
  const std::string url = gone.url("/x");
  gone.stop();
  const HttpResponse r = httpGet(url, 2.0);
  EXPECT_EQ(r.error, HttpError::ConnectFailed) << r.errorText;
}

TEST_F(HttpGetTest, BodyCap) {
  HttpOptions options;
  options.maxResponseBytes = 1000;
  // The cap is inclusive: a body of exactly 1000 bytes passes, and one byte more turns the whole
  // result into an error with no partial body.
  const HttpResponse atCap = httpGet(server.url("/big?n=1000"), 3.0, options);
  EXPECT_EQ(atCap.status, 200);
  EXPECT_EQ(atCap.body.size(), 1000u);
  const HttpResponse over = httpGet(server.url("/big?n=1001"), 3.0, options);
  EXPECT_EQ(over.error, HttpError::ResponseTooLarge) << over.errorText;
  EXPECT_TRUE(over.body.empty());
}

TEST_F(HttpGetTest, UserAgentFromOptionsElseTheProcessDefault) {
  HttpOptions options;
  options.userAgent = "ZuVO 1.0 (Test; Linux 6; en_US)";
  // The route echoes the request header, so the body is the agent string as the server received
  // it.
  EXPECT_EQ(httpGet(server.url("/agent"), 3.0, options).body, "ZuVO 1.0 (Test; Linux 6; en_US)");
  EXPECT_EQ(httpGet(server.url("/agent"), 3.0).body, defaultUserAgent());
}
